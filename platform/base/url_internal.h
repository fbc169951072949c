// Copyright Tolvaro. Pieces shared by the files of the URL parser; not for use outside them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/url.h"

namespace platform::url::detail {

// Failure reasons of the parser. They stay codes inside the state machine (which runs on every
// page call) and only become texts at the public entry points.
enum class Failure {
  None,
  RelativeWithoutBase,
  RelativeWithOpaqueBase,
  EmptyHost,
  InvalidPort,
  InvalidIpv4,
  InvalidIpv6,
  InvalidHostCharacter,
  InvalidDomainCharacter,
  InvalidIdn,
  StateOverride,
};

std::string_view failure_text(Failure failure);

inline bool is_ascii_alpha(int c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
inline bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}
inline bool is_ascii_hex(int c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}
bool is_ascii(std::string_view s);
bool starts_with_ignore_case(std::string_view s, std::string_view prefix);

// One byte per input byte, one bit per percent-encode set (bit n for the set of value n).
extern const std::array<uint8_t, 256> kEncodeTable;

// Whether byte `c` is in `set`. Bytes from 0x80 up are in every set, which makes UTF-8
// percent-encoding of a code point the same as percent-encoding each of its bytes.
inline bool in_encode_set(unsigned char c, EncodeSet set) {
  return (kEncodeTable[c] >> static_cast<int>(set)) & 1;
}
// Appends `c`, percent-encoded when it is in `set`.
void append_encoded(std::string& out, unsigned char c, EncodeSet set);
void append_encoded(std::string& out, std::string_view input, EncodeSet set);

// Returns true when `s` is well-formed UTF-8 (surrogates and overlong forms are not).
bool is_valid_utf8(std::string_view s);
// Appends `s` to `out` with every ill-formed sequence replaced by U+FFFD, as the Encoding
// Standard's UTF-8 decoder does (one replacement per maximal ill-formed subpart).
void append_utf8_replacing(std::string& out, std::string_view s);
void append_utf8(std::string& out, char32_t code_point);

// The URL Standard's "domain to ASCII" with beStrict false. `domain` is well-formed UTF-8.
Failure domain_to_ascii(std::string_view domain, std::string& out);
// UTS 46 ToASCII with the URL Standard's options, for a domain that is not all ASCII
// (url_idna_labels.cpp). `domain` is well-formed UTF-8; the result goes to the end of `out`.
Failure uts46_to_ascii(std::string_view domain, std::string& out);
// The same through ICU's ToASCII alone: slower on domains of many labels, and the reference that
// the tests and the fuzz target hold uts46_to_ascii to.
Failure uts46_to_ascii_reference(std::string_view domain, std::string& out);
// ICU's ToASCII of `text` with the URL Standard's options, appended to `out`: the UIDNA_ERROR_*
// bits that count (not those of the hyphen and length checks), or nothing when ICU cannot
// process the text at all (a label of more than 1000 code points).
std::optional<uint32_t> icu_to_ascii(std::string_view text, std::string& out);
// ICU's ToUnicode of one label.
bool icu_to_unicode(std::string_view label, std::string& out);

bool ends_in_number(std::string_view domain);
Failure parse_ipv4(std::string_view input, std::string& out);
Failure parse_host_into(std::string_view input, bool is_opaque, Host& host);

}  // namespace platform::url::detail
