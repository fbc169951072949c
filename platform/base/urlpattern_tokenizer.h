// Copyright Tolvaro. The tokenizer of the URL Pattern standard, and the UTF-8 helpers the
// pattern engine shares.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace platform::urlpattern::detail {

enum class TokenType {
  Open,           // "{"
  Close,          // "}"
  Regexp,         // "(...)", value without the parentheses
  Name,           // ":name", value without the colon
  Char,           // any other code point
  EscapedChar,    // "\x", value without the backslash
  OtherModifier,  // "?" or "+"
  Asterisk,       // "*"
  End,            // after the last code point
  InvalidChar,    // only with the lenient policy
};

// Strict tokenizing fails on the first malformed construct; lenient tokenizing turns it into an
// invalid-char token (the constructor-string parser needs that).
enum class Policy { Strict, Lenient };

struct Token {
  TokenType type = TokenType::End;
  size_t index = 0;        // byte offset of the token in the input
  std::string_view value;  // a view into the input: the input must outlive the tokens
};

Result<std::vector<Token>> tokenize(std::string_view input, Policy policy);

// A name may start with an identifier-start code point, "$" or "_", and go on with
// identifier-part code points, "$", ZWNJ or ZWJ (as JavaScript identifiers do).
bool is_valid_name_code_point(char32_t cp, bool first);

// Decodes the code point at `pos`; sets `len` to its length in bytes. A malformed sequence
// decodes as U+FFFD of length 1, so that the callers always advance.
char32_t decode_utf8(std::string_view s, size_t pos, size_t& len);
void append_utf8(std::string& out, char32_t cp);
// The first code point of `s` (0 for an empty text).
char32_t first_code_point(std::string_view s);

}  // namespace platform::urlpattern::detail
