// Copyright Tolvaro. "Domain to ASCII": UTS 46 processing for the URL parser.
//
// Plain ASCII domains, which are nearly all the program sees, are lower-cased here without
// calling anything. Labels with other code points go to libidn2 in its UTS 46 (non-transitional)
// mode, one label at a time, and "xn--" labels are decoded here and checked by encoding their
// decoded form again through libidn2.
//
// libidn2 applies the hyphen rules of IDNA2008, which the URL Standard turns off (CheckHyphens is
// false). Those rules only look at where "-" stands, so a label is handed over with every "-"
// written as "+": both are valid ASCII code points of the same bidirectional class, and Punycode
// encodes the positions of non-ASCII code points without regard to which ASCII code points
// surround them. The "+" are turned back afterwards. A label that holds "+" itself is handed over
// unchanged.
#include <idn2.h>

#include <array>
#include <cstdint>
#include <memory>

#include "platform/base/url_internal.h"

namespace platform::url::detail {
namespace {

constexpr std::string_view kPlusLike[] = {"+", "\u207A", "\u208A", "\uFB29", "\uFE62", "\uFF0B"};
// Code points whose mapping under UTS 46 is "-".
constexpr std::string_view kHyphenLike[] = {"\uFE63", "\uFF0D"};

bool contains_plus_like(std::string_view label) {
  for (std::string_view plus : kPlusLike) {
    if (label.find(plus) != std::string_view::npos) return true;
  }
  return false;
}

std::string hide_hyphens(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (size_t i = 0; i < label.size();) {
    bool replaced = false;
    for (std::string_view hyphen : kHyphenLike) {
      if (label.substr(i, hyphen.size()) == hyphen) {
        out.push_back('+');
        i += hyphen.size();
        replaced = true;
        break;
      }
    }
    if (replaced) continue;
    out.push_back(label[i] == '-' ? '+' : label[i]);
    ++i;
  }
  return out;
}

// UTS 46 ToASCII of one label through libidn2; appends the lower-case result to `out`. The result
// may contain dots when a code point maps to one.
bool idn2_label_to_ascii(std::string_view label, std::string& out) {
  bool hide = !contains_plus_like(label);
  std::string input = hide ? hide_hyphens(label) : std::string(label);
  char* raw = nullptr;
  // The A-label round trip of libidn2 would refuse the "+" that stand for hyphens; the labels
  // it produces are checked again below (is_valid_a_label) in any case.
  int rc = idn2_to_ascii_8z(input.c_str(), &raw, IDN2_NONTRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP);
  std::unique_ptr<char, void (*)(void*)> result(raw, idn2_free);
  if (rc != IDN2_OK || !result) return false;
  for (const char* p = result.get(); *p != '\0'; ++p) {
    char c = *p;
    if (hide && c == '+') c = '-';
    out.push_back(ascii_lower(c));
  }
  return true;
}

// Checks an A-label ("xn--" and lower case) as UTS 46 requires: it must decode, must not decode
// to ASCII only, and its decoded form must already be mapped and normalised, which holds exactly
// when encoding that form again gives the same label. (A decoded form that itself starts with
// "xn--" passes, as the conformance data of the URL Standard expects.)
bool is_valid_a_label(std::string_view label) {
  std::u32string decoded;
  if (!punycode_decode(label.substr(4), decoded)) return false;
  std::string unicode;
  bool any_non_ascii = false;
  for (char32_t cp : decoded) {
    any_non_ascii = any_non_ascii || cp >= 0x80;
    append_utf8(unicode, cp);
  }
  if (!any_non_ascii) return false;
  std::string again;
  return idn2_label_to_ascii(unicode, again) && again == label;
}

// Checks every "xn--" label in `labels` (the output of libidn2, possibly several labels).
bool a_labels_valid(std::string_view labels) {
  while (true) {
    size_t dot = labels.find('.');
    std::string_view label = labels.substr(0, dot);
    if (label.starts_with("xn--") && !is_valid_a_label(label)) return false;
    if (dot == std::string_view::npos) return true;
    labels.remove_prefix(dot + 1);
  }
}

bool label_to_ascii(std::string_view label, std::string& out) {
  size_t mark = out.size();
  if (is_ascii(label)) {
    for (char c : label) out.push_back(ascii_lower(c));
  } else if (starts_with_ignore_case(label, "xn--") || !idn2_label_to_ascii(label, out)) {
    // A label starting with "xn--" is Punycode, which holds ASCII only.
    return false;
  }
  return a_labels_valid(std::string_view(out).substr(mark));
}

// Finds the next label separator: "." or one of the three full stops that UTS 46 maps to it.
size_t find_separator(std::string_view domain, size_t from, size_t& length) {
  for (size_t i = from; i < domain.size(); ++i) {
    if (domain[i] == '.') {
      length = 1;
      return i;
    }
    std::string_view rest = domain.substr(i, 3);
    if (rest == "\u3002" || rest == "\uFF0E" || rest == "\uFF61") {
      length = 3;
      return i;
    }
  }
  return std::string_view::npos;
}

Failure uts46_to_ascii(std::string_view domain, std::string& out) {
  // U+0000 passes UTS 46 unchanged (it is only disallowed by the STD3 rules) and is a forbidden
  // domain code point, and libidn2 takes NUL-terminated strings.
  if (domain.find('\0') != std::string_view::npos) return Failure::InvalidDomainCharacter;
  size_t start = 0;
  while (true) {
    size_t separator_length = 0;
    size_t end = find_separator(domain, start, separator_length);
    if (!label_to_ascii(domain.substr(start, end - start), out)) return Failure::InvalidIdn;
    if (end == std::string_view::npos) return Failure::None;
    out.push_back('.');
    start = end + separator_length;
  }
}

// Bits of kDomainBytes.
constexpr uint8_t kForbiddenDomainByte = 1;
constexpr uint8_t kNonAsciiByte = 2;

constexpr std::array<uint8_t, 256> make_domain_bytes() {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<size_t>(c)] = kForbiddenDomainByte;
  for (char c : std::string_view(" #%/:<>?@[\\]^|\x7F")) {
    table[static_cast<unsigned char>(c)] = kForbiddenDomainByte;
  }
  for (int c = 0x80; c < 0x100; ++c) table[static_cast<size_t>(c)] = kNonAsciiByte;
  return table;
}

constexpr std::array<uint8_t, 256> kDomainBytes = make_domain_bytes();

// Whether a label of the (lower-case) domain starts with "xn--".
bool has_a_label(std::string_view domain) {
  for (size_t at = domain.find("xn--"); at != std::string_view::npos;
       at = domain.find("xn--", at + 1)) {
    if (at == 0 || domain[at - 1] == '.') return true;
  }
  return false;
}

// The fast path: an ASCII domain without "xn--" labels only needs lower-casing. Returns false
// when the domain needs the full processing; otherwise `bytes` tells whether a forbidden
// domain code point was seen.
bool lower_plain_ascii(std::string_view domain, std::string& out, uint8_t& bytes) {
  out.resize(domain.size());
  bytes = 0;
  for (size_t i = 0; i < domain.size(); ++i) {
    auto c = static_cast<unsigned char>(domain[i]);
    bytes |= kDomainBytes[c];
    out[i] = ascii_lower(static_cast<char>(c));
  }
  return !(bytes & kNonAsciiByte) && !has_a_label(out);
}

}  // namespace

Failure domain_to_ascii(std::string_view domain, std::string& out) {
  uint8_t bytes = 0;
  if (!lower_plain_ascii(domain, out, bytes)) {
    out.clear();
    Failure failure = uts46_to_ascii(domain, out);
    if (failure != Failure::None) return failure;
    bytes = 0;
    for (char c : out) bytes |= kDomainBytes[static_cast<unsigned char>(c)];
  }
  if (out.empty()) return Failure::EmptyHost;
  if (bytes & kForbiddenDomainByte) return Failure::InvalidDomainCharacter;
  return Failure::None;
}

bool punycode_decode(std::string_view input, std::u32string& out) {
  constexpr uint64_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
  constexpr uint64_t kLimit = 0xFFFFFFFF;
  auto adapt = [](uint64_t delta, uint64_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    uint64_t k = 0;
    for (; delta > ((kBase - kTMin) * kTMax) / 2; k += kBase) delta /= kBase - kTMin;
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
  };
  auto digit_value = [](char c) -> int {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= '0' && c <= '9') return c - '0' + 26;
    return -1;
  };
  out.clear();
  size_t pos = 0;
  if (size_t delimiter = input.rfind('-'); delimiter != std::string_view::npos) {
    for (size_t i = 0; i < delimiter; ++i) {
      if (static_cast<unsigned char>(input[i]) >= 0x80) return false;
      out.push_back(static_cast<char32_t>(input[i]));
    }
    pos = delimiter + 1;
  }
  uint64_t n = 128, i = 0, bias = 72;
  while (pos < input.size()) {
    uint64_t old_i = i, w = 1;
    for (uint64_t k = kBase;; k += kBase) {
      if (pos >= input.size()) return false;
      int digit = digit_value(input[pos++]);
      if (digit < 0) return false;
      i += static_cast<uint64_t>(digit) * w;
      if (i > kLimit) return false;
      uint64_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
      if (static_cast<uint64_t>(digit) < t) break;
      w *= kBase - t;
      if (w > kLimit) return false;
    }
    uint64_t points = out.size() + 1;
    bias = adapt(i - old_i, points, old_i == 0);
    n += i / points;
    i %= points;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    ++i;
  }
  return true;
}

}  // namespace platform::url::detail
