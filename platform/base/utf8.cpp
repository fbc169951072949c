// Copyright Tolvaro. UTF-8 decoding and encoding of single Unicode scalar values.
#include "platform/base/utf8.h"

#include <cstdio>

namespace platform::utf8 {

// Converts between UTF-8 bytes and scalar values, and checks whole texts by decoding them one
// scalar at a time. The functions share no state; is_valid() advances by the length that decode()
// reports and stops at the first failure.
std::optional<Decoded> decode(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t length;
  char32_t scalar;
  // The allowed range of the second byte excludes overlong forms (E0, F0), the surrogates (ED)
  // and values above U+10FFFF (F4); the later bytes are plain continuation bytes.
  unsigned char low = 0x80, high = 0xbf;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    length = 2;
    scalar = b0 & 0x1f;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    length = 3;
    scalar = b0 & 0x0f;
    if (b0 == 0xe0) low = 0xa0;
    if (b0 == 0xed) high = 0x9f;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    length = 4;
    scalar = b0 & 0x07;
    if (b0 == 0xf0) low = 0x90;
    if (b0 == 0xf4) high = 0x8f;
  } else {
    return std::nullopt;
  }
  // Checked before any later byte is read; pos is below the size here, so the subtraction cannot
  // wrap.
  if (text.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char b = byte(i);
    // ED A0 80 would encode the surrogate U+D800: ED lowers high to 9F, so A0 is refused.
    if (b < low || b > high) return std::nullopt;
    low = 0x80;
    high = 0xbf;
    scalar = (scalar << 6) | (b & 0x3f);
  }
  return Decoded{scalar, length};
}

// The scalar's size picks the number of bytes: U+20AC is below 0x10000 and becomes E2 82 AC.
void append(std::string& out, char32_t scalar) {
  auto put = [&](unsigned v) { out.push_back(static_cast<char>(v)); };
  if (scalar < 0x80) {
    put(scalar);
  } else if (scalar < 0x800) {
    put(0xc0 | (scalar >> 6));
    put(0x80 | (scalar & 0x3f));
  } else if (scalar < 0x10000) {
    put(0xe0 | (scalar >> 12));
    put(0x80 | ((scalar >> 6) & 0x3f));
    put(0x80 | (scalar & 0x3f));
  } else {
    put(0xf0 | (scalar >> 18));
    put(0x80 | ((scalar >> 12) & 0x3f));
    put(0x80 | ((scalar >> 6) & 0x3f));
    put(0x80 | (scalar & 0x3f));
  }
}

std::string quote_byte(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7f) return std::string("'") + c + "'";
  char buf[16];
  std::snprintf(buf, sizeof buf, "byte 0x%02x", u);
  return buf;
}

// An empty text is valid.
bool is_valid(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    auto decoded = decode(text, pos);
    if (!decoded) return false;
    pos += decoded->length;
  }
  return true;
}

}  // namespace platform::utf8
