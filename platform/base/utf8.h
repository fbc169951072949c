// Copyright Tolvaro. UTF-8 decoding and encoding of single Unicode scalar values.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::utf8 {

struct Decoded {
  char32_t scalar;
  std::size_t length;  // bytes taken, 1 to 4
};

// Decodes the scalar value whose encoding starts at text[pos]. Gives nothing when the bytes
// there are not well-formed UTF-8 (overlong forms, encoded surrogates, values above U+10FFFF,
// stray or missing continuation bytes, or pos at the end).
std::optional<Decoded> decode(std::string_view text, std::size_t pos);

// Names one byte of a text being read, for an error text: 'x' for printable ASCII, else
// "byte 0x.." so the message stays readable whatever the input was.
std::string quote_byte(char c);

// Whether the whole text is well-formed UTF-8.
bool is_valid(std::string_view text);

// Appends the UTF-8 encoding of a scalar value (the caller passes no surrogate).
void append(std::string& out, char32_t scalar);

}  // namespace platform::utf8
