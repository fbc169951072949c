// Copyright Tolvaro. Semantic versions after SemVer 2.0.0: parsing, printing and ordering.
#include "platform/base/semver.h"

#include <algorithm>
#include <optional>

#include "platform/base/utf8.h"

namespace platform::semver {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

// A cursor over the text being parsed. Each reader either advances it or gives an error text.
struct Reader {
  std::string_view text;
  std::size_t pos = 0;

  bool at_end() const { return pos == text.size(); }
  char peek() const { return text[pos]; }

  std::optional<std::string> number(std::uint64_t& out, const char* part) {
    std::size_t start = pos;
    out = 0;
    while (!at_end() && is_digit(peek())) {
      auto digit = static_cast<std::uint64_t>(peek() - '0');
      if (out > (UINT64_MAX - digit) / 10)
        return std::string("the ") + part + " version is too large";
      out = out * 10 + digit;
      ++pos;
    }
    if (pos == start) {
      if (at_end())
        return std::string("unexpected end of input, expected the ") + part + " version";
      return "unexpected character " + utf8::quote_byte(peek()) + ", expected the " + part +
             " version";
    }
    if (pos - start > 1 && text[start] == '0') {
      return std::string("leading zero in the ") + part + " version";
    }
    return std::nullopt;
  }

  std::optional<std::string> dot(const char* after) {
    if (at_end()) return std::string("unexpected end of input after the ") + after + " version";
    if (peek() != '.') {
      return "unexpected character " + utf8::quote_byte(peek()) + " after the " + after +
             " version";
    }
    ++pos;
    return std::nullopt;
  }

  // Reads dot-separated identifiers up to the end of the text, or up to a "+" when
  // `stop_at_plus` (the pre-release ends where the build metadata starts).
  std::optional<std::string> identifiers(std::vector<std::string>& out, bool stop_at_plus,
                                         const char* what) {
    while (true) {
      std::size_t start = pos;
      while (!at_end() && is_identifier_char(peek())) ++pos;
      bool last = at_end() || (stop_at_plus && peek() == '+');
      if (!last && peek() != '.') {
        return "unexpected character " + utf8::quote_byte(peek()) + " in the " + what;
      }
      if (pos == start) return std::string("empty identifier in the ") + what;
      out.emplace_back(text.substr(start, pos - start));
      if (last) return std::nullopt;
      ++pos;
    }
  }
};

std::optional<std::string> parse_into(Reader& r, Version& v) {
  if (auto e = r.number(v.major, "major")) return e;
  if (auto e = r.dot("major")) return e;
  if (auto e = r.number(v.minor, "minor")) return e;
  if (auto e = r.dot("minor")) return e;
  if (auto e = r.number(v.patch, "patch")) return e;
  if (!r.at_end() && r.peek() == '-') {
    ++r.pos;
    if (auto e = r.identifiers(v.pre, true, "pre-release")) return e;
    for (const auto& id : v.pre) {
      if (id.size() > 1 && id[0] == '0' && all_digits(id)) {
        return "leading zero in the numeric pre-release identifier " + id;
      }
    }
  }
  if (!r.at_end() && r.peek() == '+') {
    ++r.pos;
    if (auto e = r.identifiers(v.build, false, "build metadata")) return e;
  }
  if (!r.at_end()) {
    return "unexpected character " + utf8::quote_byte(r.peek()) + " after the patch version";
  }
  return std::nullopt;
}

// Compares two all-digit identifiers by value with leading zeros ignored (so values of any size
// compare right), and at equal value the one with fewer leading zeros first.
std::strong_ordering compare_digits(std::string_view a, std::string_view b) {
  std::size_t za = std::min(a.find_first_not_of('0'), a.size());
  std::size_t zb = std::min(b.find_first_not_of('0'), b.size());
  std::string_view va = a.substr(za), vb = b.substr(zb);
  if (auto c = va.size() <=> vb.size(); c != 0) return c;
  if (auto c = va.compare(vb) <=> 0; c != 0) return c;
  return za <=> zb;
}

// One identifier against another, in the order shared by pre-release and build metadata:
// all-digit identifiers first, by value; the others by their bytes.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  bool da = all_digits(a), db = all_digits(b);
  if (da && db) return compare_digits(a, b);
  if (da != db) return da ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;  // std::string_view compares bytes as unsigned char
}

std::strong_ordering compare_lists(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  return a.size() <=> b.size();
}

void append_joined(std::string& out, char lead, const std::vector<std::string>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    out += i == 0 ? lead : '.';
    out += ids[i];
  }
}

}  // namespace

Result<Version> parse(std::string_view text) {
  if (text.empty()) return make_error("empty string, expected a semver version");
  Reader reader{text};
  Version version;
  if (auto e = parse_into(reader, version)) return make_error(std::move(*e));
  return version;
}

std::string Version::to_string() const {
  std::string out =
      std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  append_joined(out, '-', pre);
  append_joined(out, '+', build);
  return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A version without a pre-release ranks above the same version with one.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compare_lists(a.pre, b.pre); c != 0) return c;
  // Build metadata does not count for SemVer precedence; it breaks the remaining ties so that a
  // rebuild of the same version (1.0.3+1) counts as newer. No metadata ranks lowest, which the
  // list comparison gives as the empty prefix of every other list.
  return compare_lists(a.build, b.build);
}

bool operator==(const Version& a, const Version& b) {
  return (a <=> b) == 0;
}

}  // namespace platform::semver
