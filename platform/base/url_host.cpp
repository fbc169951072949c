// Copyright Tolvaro. The host parser of the URL Standard: IPv4, IPv6, opaque hosts and domains.
#include <array>
#include <cstdint>
#include <utility>

#include "platform/base/url.h"
#include "platform/base/url_internal.h"

namespace platform::url {
namespace detail {
namespace {

// Parses the host part of a URL into its kind and its serialised text. Input is first made
// well-formed UTF-8, then sorted by form: brackets mean IPv6, a caller's flag means an opaque
// host, and the rest is percent-decoded and turned into an ASCII domain. Only that ASCII form is
// tested for being an IPv4 address, so the order of these steps matters. The address parsers
// reduce the accepted spellings to numbers and print them back in one form. Failures travel as a
// `Failure` code and become an error text at the public entry point.
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

int hex_digit_value(int c) {
  return is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

// The IPv4 number parser. Values that do not fit in 32 bits saturate above 2^32, where every
// caller rejects them, so that long digit strings cannot overflow.
bool parse_ipv4_number(std::string_view s, uint64_t& value) {
  // An empty part fails here, but "0x" passes: its prefix is removed after this test, the loop
  // sees no digits and the value is 0.
  if (s.empty()) return false;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] | 0x20) == 'x') {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  value = 0;
  for (char ch : s) {
    int c = static_cast<unsigned char>(ch);
    bool ok = radix == 16 ? is_ascii_hex(c) : (is_ascii_digit(c) && (radix == 10 || c < '8'));
    if (!ok) return false;
    value = value * radix + static_cast<unsigned>(hex_digit_value(c));
    // With the cap at 2^33, the next multiplication by at most 16 stays far below the limit of 64
    // bits.
    if (value > (uint64_t{1} << 33)) value = uint64_t{1} << 33;
  }
  return true;
}

void append_ipv4(std::string& out, uint32_t address) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
}

// Reads the text between the brackets. Call `run` once and `serialize` only if it returned true.
// `piece_` is the index of the next 16-bit piece to fill, and `compress_` is the index just after
// the zero piece that "::" reserves, or -1 when there was none. The input is held as a view, so
// its text must outlive `run`.
class Ipv6Parser {
 public:
  explicit Ipv6Parser(std::string_view input) : in_(input) {}

  bool run();
  std::string serialize() const;

 private:
  // Past the end this gives -1, which equals no character, so the parser can look ahead without
  // bounds tests of its own.
  int at(size_t i) const { return i < in_.size() ? static_cast<unsigned char>(in_[i]) : -1; }
  int c() const { return at(p_); }
  bool parse_embedded_ipv4();
  void apply_compression();

  std::string_view in_;
  std::array<uint16_t, 8> address_{};
  int piece_ = 0;
  int compress_ = -1;
  size_t p_ = 0;
};

bool Ipv6Parser::run() {
  if (c() == ':') {
    if (at(p_ + 1) != ':') return false;
    p_ += 2;
    // The increment leaves one zero piece in place, so "::" stands for at least one piece.
    compress_ = ++piece_;
  }
  while (c() != -1) {
    if (piece_ == 8) return false;
    if (c() == ':') {
      if (compress_ != -1) return false;
      ++p_;
      compress_ = ++piece_;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    // A fifth digit is left unread and is then rejected below, being neither ":" nor the end.
    while (length < 4 && is_ascii_hex(c())) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(c()));
      ++p_;
      ++length;
    }
    if (c() == '.') {
      // An embedded IPv4 address fills two pieces, so at most six may come before it. Its first
      // number was just read as hex, so the cursor goes back to read it again as decimal.
      if (length == 0 || piece_ > 6) return false;
      p_ -= length;
      if (!parse_embedded_ipv4()) return false;
      break;
    }
    if (c() == ':') {
      ++p_;
      // A single ":" at the end is an error, while the second colon of "1::" is handled on the
      // next round.
      if (c() == -1) return false;
    } else if (c() != -1) {
      return false;
    }
    address_[static_cast<size_t>(piece_++)] = static_cast<uint16_t>(value);
  }
  // Without "::" all eight pieces must have been written.
  if (compress_ == -1) return piece_ == 8;
  apply_compression();
  return true;
}

bool Ipv6Parser::parse_embedded_ipv4() {
  int numbers_seen = 0;
  while (c() != -1) {
    int piece = -1;
    if (numbers_seen > 0) {
      if (c() != '.' || numbers_seen >= 4) return false;
      ++p_;
    }
    if (!is_ascii_digit(c())) return false;
    while (is_ascii_digit(c())) {
      int number = c() - '0';
      if (piece == 0) return false;  // a leading zero
      piece = piece == -1 ? number : piece * 10 + number;
      if (piece > 255) return false;
      ++p_;
    }
    auto& slot = address_[static_cast<size_t>(piece_)];
    slot = static_cast<uint16_t>(slot * 0x100 + piece);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4) ++piece_;
  }
  return numbers_seen == 4;
}

void Ipv6Parser::apply_compression() {
  // Moves the pieces read after "::" to the end, last one first, and leaves zeros in the gap. For
  // "1::2" the 2 sits at index 2 with `piece_` 3 and `compress_` 2, so one swap takes it to index
  // 7.
  int swaps = piece_ - compress_;
  int index = 7;
  while (index != 0 && swaps > 0) {
    std::swap(address_[static_cast<size_t>(index)],
              address_[static_cast<size_t>(compress_ + swaps - 1)]);
    --index;
    --swaps;
  }
}

std::string Ipv6Parser::serialize() const {
  // The first longest run of two or more zero pieces is written as "::".
  int best = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address_[static_cast<size_t>(j)] == 0) ++j;
    // Starting from a length of 1 leaves a lone zero piece uncompressed, and the strict comparison
    // keeps the first of equal runs.
    if (j - i > best_length) {
      best = i;
      best_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // After an earlier piece its own ":" is already written, so one more completes the "::".
      // Pieces 1,0,0,0,0,0,0,2 give "[1::2]".
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    unsigned v = address_[static_cast<size_t>(i)];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned digit = (v >> shift) & 0xF;
      // Leading zeros are dropped, but the last digit is written in any case, so 0x0201 gives
      // "201" and zero gives "0".
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

Failure parse_opaque_host(std::string_view input, std::string& out) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return Failure::InvalidHostCharacter;
    }
  }
  // "%" is neither forbidden nor in this set, so escapes already in the input are kept and not
  // encoded twice.
  append_encoded(out, input, EncodeSet::C0Control);
  return Failure::None;
}

}  // namespace

bool ends_in_number(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  size_t dot = domain.rfind('.');
  std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_ascii_digit(c);
  uint64_t ignored = 0;
  return all_digits || parse_ipv4_number(last, ignored);
}

Failure parse_ipv4(std::string_view input, std::string& out) {
  // A single trailing dot is allowed ("1.2.3.4."), as the URL Standard's IPv4 parser allows it.
  if (input.size() > 1 && input.back() == '.') input.remove_suffix(1);
  std::array<uint64_t, 4> numbers{};
  size_t count = 0;
  while (true) {
    size_t dot = input.find('.');
    // Tested before the index is used, so a fifth part fails instead of writing past the array.
    if (count == numbers.size()) return Failure::InvalidIpv4;
    if (!parse_ipv4_number(input.substr(0, dot), numbers[count++])) return Failure::InvalidIpv4;
    if (dot == std::string_view::npos) break;
    input.remove_prefix(dot + 1);
  }
  for (size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return Failure::InvalidIpv4;
  }
  uint64_t address = numbers[count - 1];
  if (address >= (uint64_t{1} << (8 * (5 - count)))) return Failure::InvalidIpv4;
  for (size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  out.clear();
  append_ipv4(out, static_cast<uint32_t>(address));
  return Failure::None;
}

Failure parse_host_into(std::string_view input, bool is_opaque, Host& host) {
  host.text.clear();
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return Failure::InvalidIpv6;
    Ipv6Parser parser(input.substr(1, input.size() - 2));
    if (!parser.run()) return Failure::InvalidIpv6;
    host.kind = HostKind::Ipv6;
    host.text = parser.serialize();
    return Failure::None;
  }
  if (is_opaque) {
    host.kind = input.empty() ? HostKind::Empty : HostKind::Opaque;
    return parse_opaque_host(input, host.text);
  }
  if (input.empty()) return Failure::EmptyHost;
  // Must live as long as `domain`, which may point into it.
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    std::string bytes = percent_decode(input);
    if (is_valid_utf8(bytes)) {
      decoded = std::move(bytes);
    } else {
      append_utf8_replacing(decoded, bytes);
    }
    domain = decoded;
  }
  Failure failure = domain_to_ascii(domain, host.text);
  if (failure != Failure::None) return failure;
  if (ends_in_number(host.text)) {
    host.kind = HostKind::Ipv4;
    // Parses a copy, since the output goes to the same string.
    return parse_ipv4(std::string(host.text), host.text);
  }
  host.kind = HostKind::Domain;
  return Failure::None;
}

}  // namespace detail

Result<Host> parse_host(std::string_view input, bool is_opaque) {
  std::string sanitized;
  if (!detail::is_valid_utf8(input)) {
    detail::append_utf8_replacing(sanitized, input);
    // In an opaque host a replaced byte then shows up as "%EF%BF%BD".
    input = sanitized;
  }
  Host host;
  detail::Failure failure = detail::parse_host_into(input, is_opaque, host);
  if (failure != detail::Failure::None) {
    return make_error(std::string(detail::failure_text(failure)));
  }
  return host;
}

}  // namespace platform::url
