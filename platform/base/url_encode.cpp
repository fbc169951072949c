// Copyright Tolvaro. Percent-encoding and UTF-8 helpers of the URL parser.
#include <array>
#include <cstdint>

#include "platform/base/url.h"
#include "platform/base/url_internal.h"

namespace platform::url {
namespace detail {
namespace {

// Percent-encodes and percent-decodes text, and checks, repairs and writes UTF-8 for the URL code.
// A table built from the set definitions gives each byte a mask of the encode sets it belongs to.
// Encoding a whole text first makes it well-formed UTF-8 and then goes byte by byte. The validity
// check and the repair share one sequence reader, so they agree on what is ill-formed. Decoding
// works on raw bytes and does not check UTF-8, so a caller that needs text must check or repair
// the result.
constexpr uint8_t bit(EncodeSet set) {
  return static_cast<uint8_t>(1u << static_cast<int>(set));
}

constexpr bool contains(std::string_view chars, int c) {
  return chars.find(static_cast<char>(c)) != std::string_view::npos;
}

// One byte per input byte, one bit per percent-encode set. The sets nest as the URL Standard
// builds them from each other, except the fragment set, which only extends the C0 control set.
constexpr std::array<uint8_t, 256> make_encode_table() {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    uint8_t bits = 0;
    bool c0 = c < 0x20 || c > 0x7E;
    bool query = c0 || contains(" \"#<>", c);
    bool path = query || contains("?^`{}", c);
    bool userinfo = path || contains("/:;=@[\\]^|", c);
    bool component = userinfo || contains("$%&+,", c);
    if (c0) bits |= bit(EncodeSet::C0Control);
    if (c0 || contains(" \"<>`", c)) bits |= bit(EncodeSet::Fragment);
    if (query) bits |= bit(EncodeSet::Query);
    if (query || c == '\'') bits |= bit(EncodeSet::SpecialQuery);
    if (path) bits |= bit(EncodeSet::Path);
    if (userinfo) bits |= bit(EncodeSet::Userinfo);
    if (component) bits |= bit(EncodeSet::Component);
    if (component || contains("!'()~", c)) bits |= bit(EncodeSet::FormUrlencoded);
    table[static_cast<size_t>(c)] = bits;
  }
  return table;
}

int hex_value(char c) {
  // The caller must have checked that `c` is a hex digit. Setting bit 0x20 folds letters to lower
  // case: "B" becomes "b" and gives 11.
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Length of the well-formed UTF-8 sequence at `i`, or 0 with `skip` set to the length of the
// maximal ill-formed subpart that one U+FFFD replaces.
size_t valid_sequence(std::string_view s, size_t i, size_t& skip) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // U+D800 to U+DFFF are not scalar values
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    skip = 1;
    return 0;
  }
  // On failure `skip` covers the lead and the continuation bytes accepted so far, so the byte that
  // broke the sequence is read again as a possible new lead. In E2 82 41 the third byte fails at k
  // = 2: two bytes are replaced and "A" is kept.
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      skip = k;
      return 0;
    }
    auto c = static_cast<unsigned char>(s[i + k]);
    if (c < lo || c > hi) {
      skip = k;
      return 0;
    }
    // The narrowed range holds for the first continuation byte only.
    lo = 0x80;
    hi = 0xBF;
  }
  return need + 1;
}

}  // namespace

// The initialiser is a constant expression, so the table is ready before any dynamic initialiser
// runs.
const std::array<uint8_t, 256> kEncodeTable = make_encode_table();

std::string_view failure_text(Failure failure) {
  switch (failure) {
    case Failure::None:
      return "";
    case Failure::RelativeWithoutBase:
      return "relative URL without a base";
    case Failure::RelativeWithOpaqueBase:
      return "relative URL with a base that cannot be a base";
    case Failure::EmptyHost:
      return "empty host";
    case Failure::InvalidPort:
      return "invalid port number";
    case Failure::InvalidIpv4:
      return "invalid IPv4 address";
    case Failure::InvalidIpv6:
      return "invalid IPv6 address";
    case Failure::InvalidHostCharacter:
      return "invalid host character";
    case Failure::InvalidDomainCharacter:
      return "invalid domain character";
    case Failure::InvalidIdn:
      return "invalid international domain name";
    case Failure::StateOverride:
      return "value not allowed here";
  }
  // Reached by a value the switch does not name, such as a new enumerator added without a text.
  return "invalid URL";
}

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool starts_with_ignore_case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // Only `s` is folded, so `prefix` must be given in lower case.
    if (ascii_lower(s[i]) != prefix[i]) return false;
  }
  return true;
}

void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  out.push_back('%');
  // High half first, in upper case: 0xE9 becomes "%E9".
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

void append_encoded(std::string& out, std::string_view input, EncodeSet set) {
  for (char c : input) append_encoded(out, static_cast<unsigned char>(c), set);
}

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t skip = 0;
    size_t n = valid_sequence(s, i, skip);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void append_utf8_replacing(std::string& out, std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t skip = 0;
    size_t n = valid_sequence(s, i, skip);
    // Both branches move `i` by at least one byte, so the loop ends on any input.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += skip;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
}

void append_utf8(std::string& out, char32_t cp) {
  // `cp` must be a Unicode scalar value, since surrogates and values above U+10FFFF are not tested
  // for. U+20AC takes the three-byte branch and gives E2 82 AC.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace detail

std::string percent_encode(std::string_view input, EncodeSet set) {
  // Declared outside the `if` because `input` may become a view of it and is read until the end of
  // the function.
  std::string sanitized;
  if (!detail::is_valid_utf8(input)) {
    detail::append_utf8_replacing(sanitized, input);
    input = sanitized;
  }
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    // The form serializer writes a space as "+"; no other set does.
    if (c == ' ' && set == EncodeSet::FormUrlencoded) {
      out.push_back('+');
    } else {
      // A "+" in the input is itself in the form set and becomes "%2B", so it stays distinct from
      // an encoded space.
      detail::append_encoded(out, static_cast<unsigned char>(c), set);
    }
  }
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    char c = input[i];
    // Both digits must lie inside the input, so a trailing "%4" is copied as it is. Decoded bytes
    // are not scanned again: "%2541" gives "%41", not "A".
    if (c == '%' && i + 2 < input.size() && detail::is_ascii_hex(input[i + 1]) &&
        detail::is_ascii_hex(input[i + 2])) {
      out.push_back(static_cast<char>(detail::hex_value(input[i + 1]) * 16 +
                                      detail::hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace platform::url
