// Copyright Tolvaro. A strict JSON reader, value descriptions for error texts, and the writer.
#include "platform/base/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/base/utf8.h"

namespace platform::json {
namespace {

using nlohmann::json;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The -1 lets hex4() reject a non-hex character with a single sign test.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Saturating decimal exponent of a number's exponent part, enough to tell overflow from underflow.
long long read_exponent(std::string_view digits) {
  // The cap is applied after each digit, so the next step computes at most 1000000000 * 10 + 9,
  // which fits a long long however many digits the exponent has.
  long long e = 0;
  for (char c : digits) e = std::min(e * 10 + (c - '0'), 1000000000LL);
  return e;
}

// The length of the longest prefix of [data, data + size) that a JSON string holds as it is in
// both directions: ASCII from U+0020 up, without quote and backslash. Eight bytes at a time: a
// long argument is mostly such text, and this is where reading and writing it spend their time.
std::size_t plain_ascii_prefix(const char* data, std::size_t size) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  // A byte of x is zero when the same byte of (x - kOnes) & ~x has its high bit set.
  auto has_zero = [](std::uint64_t x) { return ((x - kOnes) & ~x & kHigh) != 0; };
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, data + i, 8);
    const bool stop = (x & kHigh) != 0 || ((x - kOnes * 0x20) & kHigh) != 0 ||
                      has_zero(x ^ (kOnes * '"')) || has_zero(x ^ (kOnes * '\\'));
    if (stop) break;
  }
  for (; i < size; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c >= 0x80 || c < 0x20 || c == '"' || c == '\\') break;
  }
  return i;
}

// A recursive-descent reader. Each function returns false after it has recorded the error; the
// first error ends the parse.
class Parser {
 public:
  // Keeps a view, not a copy, so the text must outlive the parser.
  explicit Parser(std::string_view text) : s_(text) {}

  // Accepts the text only if the end is reached after one value and its surrounding whitespace. On
  // failure the partly built value is dropped and the error recorded by fail() is returned.
  Result<json> run() {
    json out;
    skip_ws();
    if (value(out, 0)) {
      skip_ws();
      if (pos_ == s_.size()) return out;
      fail("trailing characters after the value");
    }
    return make_error(error_);
  }

 private:
  bool at_end() const { return pos_ == s_.size(); }
  // Needs a position before the end; callers test at_end() first or already know that a byte is
  // there.
  char peek() const { return s_[pos_]; }

  bool fail(const std::string& what) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < pos_ && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    error_ = what + " at line " + std::to_string(line) + " column " + std::to_string(column);
    return false;
  }

  bool fail_expected(const char* expected) {
    if (at_end()) return fail(std::string("unexpected end of input, expected ") + expected);
    return fail("unexpected character " + utf8::quote_byte(peek()) + ", expected " + expected);
  }

  void skip_ws() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      ++pos_;
    }
  }

  // Chooses the reader from the first byte, so callers skip whitespace beforehand. depth is the
  // number of arrays and objects already open; a container is entered with one more, while scalars
  // ignore it.
  bool value(json& out, std::size_t depth) {
    if (at_end()) return fail_expected("a value");
    switch (peek()) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        std::string text;
        if (!string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        return literal("true", json(true), out);
      case 'f':
        return literal("false", json(false), out);
      case 'n':
        return literal("null", json(nullptr), out);
      default:
        if (peek() == '-' || is_digit(peek())) return number(out);
        return fail_expected("a value");
    }
  }

  bool literal(std::string_view word, json literal_value, json& out) {
    // substr() is cut short at the end of the text, so a truncated "tru" simply compares unequal.
    // Something like "truex" passes here and is refused by whichever check follows the value,
    // since the x is neither a delimiter nor the end.
    if (s_.substr(pos_, word.size()) != word) return fail("invalid literal");
    pos_ += word.size();
    out = std::move(literal_value);
    return true;
  }

  bool enter(std::size_t depth) {
    // The outermost container has depth 1, so kMaxDepth nested levels are accepted and one more is
    // refused. Callers test this before consuming the bracket, which makes the error point at the
    // bracket that went too deep.
    if (depth <= kMaxDepth) return true;
    return fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  }

  bool array(json& out, std::size_t depth) {
    if (!enter(depth)) return false;
    ++pos_;  // '['
    out = json::array();
    skip_ws();
    // The empty array is handled only here, before the loop. After a comma the loop demands
    // another value, so "[1,]" fails at the "]".
    if (!at_end() && peek() == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      json element;
      skip_ws();
      if (!value(element, depth)) return false;
      out.get_ref<json::array_t&>().push_back(std::move(element));
      skip_ws();
      if (at_end() || (peek() != ',' && peek() != ']')) return fail_expected("',' or ']'");
      // The test above left only a comma or the closing bracket, so one step consumes either; a
      // comma goes round for the next element.
      if (s_[pos_++] == ']') return true;
    }
  }

  bool object(json& out, std::size_t depth) {
    if (!enter(depth)) return false;
    ++pos_;  // '{'
    out = json::object();
    skip_ws();
    if (!at_end() && peek() == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      std::string name;
      json member;
      skip_ws();
      // string() skips its first byte unchecked, so the opening quote has to be confirmed here.
      // This also refuses a trailing comma, as in {"a":1,}.
      if (at_end() || peek() != '"') return fail_expected("a member name in double quotes");
      if (!string(name)) return false;
      skip_ws();
      if (at_end() || peek() != ':') return fail_expected("':'");
      ++pos_;
      skip_ws();
      if (!value(member, depth)) return false;
      // A repeated name replaces the earlier value: the last one wins.
      out.get_ref<json::object_t&>()[std::move(name)] = std::move(member);
      skip_ws();
      if (at_end() || (peek() != ',' && peek() != '}')) return fail_expected("',' or '}'");
      if (s_[pos_++] == '}') return true;
    }
  }

  // The string's text is copied in runs: everything up to the next quote, backslash or byte
  // that needs a look of its own goes into `out` with one append, so a long argument costs one
  // pass over its bytes rather than one append per byte.
  bool string(std::string& out) {
    ++pos_;  // opening quote
    while (true) {
      const std::size_t run = pos_;
      if (!skip_plain()) return false;
      out.append(s_.data() + run, pos_ - run);
      if (at_end()) return fail("unterminated string");
      auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c != '\\') return fail("unescaped control character in string");
      if (!escape(out)) return false;
    }
  }

  // Moves past the bytes that a string holds as they are: printable ASCII but quote and
  // backslash, and well-formed UTF-8 sequences. Stops at anything else; false, with the error
  // recorded, on a byte that is not UTF-8.
  bool skip_plain() {
    const std::size_t size = s_.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(s_.data());
    while (pos_ < size) {
      pos_ += plain_ascii_prefix(s_.data() + pos_, size - pos_);
      if (pos_ == size) break;
      const unsigned char c = bytes[pos_];
      if (c < 0x80) {
        if (c < 0x20 || c == '"' || c == '\\') return true;
        ++pos_;
        continue;
      }
      auto d = utf8::decode(s_, pos_);
      if (!d) return fail("invalid UTF-8 in string");
      pos_ += d->length;
    }
    return true;
  }

  bool escape(std::string& out) {
    ++pos_;  // backslash
    if (at_end()) return fail("unterminated string");
    char c = s_[pos_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out.push_back(c);
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        return unicode_escape(out);
      default:
        // Steps back onto the character after the backslash, so that the error position names it.
        --pos_;
        return fail("invalid escape " + utf8::quote_byte(c) + " in string");
    }
  }

  // Reads the four hex digits after "\u".
  std::optional<char32_t> hex4() {
    // pos_ never exceeds the size here, so the subtraction cannot wrap. pos_ moves only once all
    // four digits have proved valid, which leaves an error at the first of them.
    if (s_.size() - pos_ < 4) return std::nullopt;
    char32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      int h = hex_value(s_[pos_ + i]);
      if (h < 0) return std::nullopt;
      v = (v << 4) | static_cast<char32_t>(h);
    }
    pos_ += 4;
    return v;
  }

  bool unicode_escape(std::string& out) {
    auto unit = hex4();
    if (!unit) return fail("invalid \\u escape in string");
    char32_t scalar = *unit;
    // A low surrogate is valid only as the second half of a pair, and that half is consumed below,
    // so meeting one first means it stands alone.
    if (scalar >= 0xdc00 && scalar <= 0xdfff) return fail("lone surrogate in \\u escape");
    if (scalar >= 0xd800 && scalar <= 0xdbff) {
      if (s_.substr(pos_, 2) != "\\u") return fail("lone surrogate in \\u escape");
      pos_ += 2;
      auto low = hex4();
      if (!low) return fail("invalid \\u escape in string");
      if (*low < 0xdc00 || *low > 0xdfff) return fail("lone surrogate in \\u escape");
      scalar = 0x10000 + ((scalar - 0xd800) << 10) + (*low - 0xdc00);
    }
    utf8::append(out, scalar);
    return true;
  }

  bool digits() {
    std::size_t start = pos_;
    while (!at_end() && is_digit(peek())) ++pos_;
    // False means that not one digit was found, which the fraction and the exponent treat as an
    // error.
    return pos_ > start;
  }

  bool number(json& out);
  bool float_number(std::size_t start, json& out);

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string error_;
};

// Scans the whole number against the JSON grammar first and converts it afterwards, so from_chars
// sees only text already known to be well formed. Integers are tried as 64-bit values; whatever
// does not fit is read again by float_number().
bool Parser::number(json& out) {
  std::size_t start = pos_;
  bool negative = peek() == '-';
  if (negative) ++pos_;
  if (at_end() || !is_digit(peek())) return fail_expected("a digit");
  if (peek() == '0') {
    ++pos_;
    if (!at_end() && is_digit(peek())) return fail("leading zero in number");
  } else {
    // The result can be ignored because a digit was already seen at this position.
    digits();
  }
  bool integral = true;
  if (!at_end() && peek() == '.') {
    ++pos_;
    // The notation decides the type, not the value: 1.0 and 1e2 become floating point although
    // both are whole.
    integral = false;
    if (!digits()) return fail_expected("a digit");
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    ++pos_;
    integral = false;
    if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
    if (!digits()) return fail_expected("a digit");
  }
  const char* first = s_.data() + start;
  const char* last = s_.data() + pos_;
  if (integral && negative) {
    std::int64_t v = 0;
    // "-0" is no integer zero: it stays floating point so that its sign survives.
    if (std::from_chars(first, last, v).ec == std::errc() && v != 0) {
      out = v;
      return true;
    }
  } else if (integral) {
    std::uint64_t v = 0;
    // 18446744073709551615 still fits; 18446744073709551616 makes from_chars report a range error
    // and falls through to the double.
    if (std::from_chars(first, last, v).ec == std::errc()) {
      out = v;
      return true;
    }
  }
  return float_number(start, out);
}

// Reads the number s_[start, pos_) (already checked against the grammar) as a double.
bool Parser::float_number(std::size_t start, json& out) {
  std::string_view text = s_.substr(start, pos_ - start);
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec == std::errc()) {
    out = v;
    return true;
  }
  // Out of range: tell overflow from underflow by the decimal magnitude of the first
  // significant digit, mantissa position plus exponent.
  bool negative = text[0] == '-';
  // Without the sign, offsets in text count digits, which the magnitude below relies on.
  if (negative) text.remove_prefix(1);
  std::size_t exp_at = std::min(text.find_first_of("eE"), text.size());
  long long exponent = 0;
  if (exp_at < text.size()) {
    std::string_view e = text.substr(exp_at + 1);
    bool e_negative = !e.empty() && e[0] == '-';
    if (!e.empty() && (e[0] == '-' || e[0] == '+')) e.remove_prefix(1);
    exponent = e_negative ? -read_exponent(e) : read_exponent(e);
  }
  std::string_view mantissa = text.substr(0, exp_at);
  std::size_t dot = std::min(mantissa.find('.'), mantissa.size());
  long long magnitude = 0;
  if (mantissa.substr(0, dot) != "0") {
    // With a nonzero integer part the magnitude is its digit count plus the exponent: 1e400 gives
    // 1 + 400 = 401, an overflow, and 123e-500 gives 3 - 500 = -497, an underflow.
    magnitude = static_cast<long long>(dot) + exponent;
  } else {
    // With a zero integer part, the zeros between the point and the first significant digit lower
    // the magnitude: 0.001e-400 has two of them and gives -402.
    std::size_t first_nonzero = std::min(mantissa.find_first_not_of('0', dot + 1), mantissa.size());
    magnitude = exponent - static_cast<long long>(first_nonzero - dot - 1);
  }
  if (magnitude > 0) {
    // Moves back to the start of the number, so that the error points there and not behind its
    // last digit.
    pos_ = start;
    return fail("number out of range");
  }
  out = negative ? -0.0 : 0.0;
  return true;
}

// Shortest round-trip digits of a double. Fixed notation from 1e-5 up to 1e16, with ".0" after a
// whole number (3.0, -0.0); outside that range scientific notation with a bare exponent
// (1e16, 2.5e-7, -1.7976931348623157e308).
std::string format_double(double d) {
  // Non-finite values are answered first because the notation choice and the exponent handling
  // below assume a finite number.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[64];
  double a = std::fabs(d);
  // Zero needs its own test, being below 1e-5; to_chars keeps its sign, so negative zero gives
  // "-0" and then "-0.0".
  if (a == 0 || (a >= 1e-5 && a < 1e16)) {
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string s(buf, r.ptr);  // for example 2.5e-07 or 1e+16
  std::size_t e = s.find('e');
  std::string exponent = s.substr(e + 1);
  bool negative = exponent[0] == '-';
  // Drops the sign and the padding zeros that to_chars writes: "-07" becomes "7" and "+16" becomes
  // "16". The bound of size() - 1 keeps at least one digit. The minus sign, noted beforehand, is
  // put back below.
  exponent = exponent.substr(std::min(exponent.find_first_not_of("+-0"), exponent.size() - 1));
  return s.substr(0, e + 1) + (negative ? "-" : "") + exponent;
}

void append_escaped_scalar(std::string& out, char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
  out += buf;
}

// The string in double quotes. Quote and backslash get a backslash; newline, carriage return
// and tab their usual escapes; every other control character (U+0000..U+001F, U+007F..U+009F)
// the form \u{1b} (lower-case hex, no padding). Bytes that are not UTF-8 show as U+FFFD.
std::string quote_string(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    auto d = utf8::decode(s, i);
    if (!d) {
      out += "\xef\xbf\xbd";
      // Advances a single byte, so decoding resumes right after the bad one and valid text behind
      // it is kept.
      ++i;
      continue;
    }
    char32_t c = d->scalar;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
      append_escaped_scalar(out, c);
    } else {
      out.append(s.substr(i, d->length));
    }
    // Shared by all branches for decoded characters; the invalid-byte branch has already advanced
    // and skips it.
    i += d->length;
  }
  out += '"';
  return out;
}

// The compact writer. Its output is nlohmann's dump() without indentation and with bytes that
// are not UTF-8 replaced, but strings are copied in runs between the bytes that need an escape,
// so a long string costs one pass and a few appends instead of a step per byte.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void value(const json& v) {
    switch (v.type()) {
      case json::value_t::string:
        return string(v.get_ref<const std::string&>());
      case json::value_t::array: {
        out_ += '[';
        bool first = true;
        for (const json& element : v.get_ref<const json::array_t&>()) {
          if (!first) out_ += ',';
          first = false;
          value(element);
        }
        out_ += ']';
        return;
      }
      case json::value_t::object: {
        out_ += '{';
        bool first = true;
        for (const auto& [name, member] : v.get_ref<const json::object_t&>()) {
          if (!first) out_ += ',';
          first = false;
          string(name);
          out_ += ':';
          value(member);
        }
        out_ += '}';
        return;
      }
      default:  // null, booleans, numbers and byte arrays: short, and nlohmann's forms
        out_ += v.dump(-1, ' ', false, json::error_handler_t::replace);
    }
  }

  void string(const std::string& s) {
    const std::size_t mark = out_.size();
    out_ += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size();) {
      i += plain_ascii_prefix(s.data() + i, s.size() - i);
      if (i == s.size()) break;
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x80) {
        auto d = utf8::decode(s, i);
        if (!d) {
          // Not UTF-8: nlohmann's replacement rules decide what the string becomes.
          out_.resize(mark);
          out_ += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
          return;
        }
        i += d->length;
        continue;
      }
      if (c >= 0x20 && c != '"' && c != '\\') {
        ++i;
        continue;
      }
      out_.append(s, run, i - run);
      escape(c);
      run = ++i;
    }
    out_.append(s, run, s.size() - run);
    out_ += '"';
  }

 private:
  void escape(unsigned char c) {
    switch (c) {
      case '"':
        out_ += "\\\"";
        return;
      case '\\':
        out_ += "\\\\";
        return;
      case '\b':
        out_ += "\\b";
        return;
      case '\f':
        out_ += "\\f";
        return;
      case '\n':
        out_ += "\\n";
        return;
      case '\r':
        out_ += "\\r";
        return;
      case '\t':
        out_ += "\\t";
        return;
      default: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
        out_ += buf;
      }
    }
  }

  std::string& out_;
};

}  // namespace

Result<nlohmann::json> parse(std::string_view text) {
  return Parser(text).run();
}

// Goes by the stored type, so signed and unsigned integers read alike, while a whole number held
// as a double is still called floating point, for example `3.0`.
std::string describe(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null:
      return "null";
    case T::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case T::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case T::number_float:
      return "floating point `" + format_double(value.get<double>()) + "`";
    case T::string:
      return "string " + quote_string(value.get_ref<const std::string&>());
    case T::array:
      return "sequence";
    case T::object:
      return "map";
    case T::binary:
      return "byte array";
    case T::discarded:
      break;
  }
  return "discarded value";
}

std::string write_compact(const nlohmann::json& value) {
  std::string out;
  Writer(out).value(value);
  return out;
}

}  // namespace platform::json
