// Copyright Tolvaro. UTS 46 ToASCII label by label, for the domains that need more than
// lower-casing.
//
// ICU's ToASCII costs about half a microsecond per label, whatever the label, so an address of a
// megabyte of one-letter labels would take a quarter of a second. Most labels need much less:
// the whole domain is mapped at once with ICU's UTS 46 mapping data (which also normalises to NFC,
// drops the ignored code points and maps the disallowed ones to U+FFFD), and a mapped label that
// holds no U+FFFD and no joiner, does not start with a combining mark or "xn--" and is not
// overly long keeps every validity rule: only its Punycode is left to write. The other labels go
// to ICU, already mapped (the mapping maps its own output to itself), in runs of whole labels.
//
// The bidi rule is the one rule that spans labels: once one label holds a right-to-left code
// point, every label must keep RFC 5893's rule. It is checked here for every label, on the
// mapped form, or on the decoded form of an "xn--" label, exactly as ICU checks it.
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/base/url_internal.h"

namespace platform::url::detail {
namespace {

// Runs of ICU's labels of at most this many bytes keep its per-label rewriting cheap.
constexpr size_t kRunBytes = 64;
// Longer labels go to ICU, which also keeps its limit of 1000 code points for them.
constexpr size_t kMaxFastLabel = 256;
// Longer "xn--" labels are decoded by ICU for the bidi rule.
constexpr size_t kMaxDecodedHere = 64;

const icu::Normalizer2* uts46_mapping() {
  static const icu::Normalizer2* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* mapping =
        icu::Normalizer2::getInstance(nullptr, "uts46", UNORM2_COMPOSE, status);
    return U_SUCCESS(status) ? mapping : nullptr;
  }();
  return instance;
}

// What the bidi rule needs of one label.
struct Bidi {
  bool rtl = false;  // holds a code point of class R, AL or AN
  bool ok = true;    // keeps the six conditions of RFC 5893, section 2
};

constexpr uint32_t mask(UCharDirection direction) {
  return U_MASK(direction);
}

Bidi bidi_of(std::u32string_view label) {
  Bidi bidi;
  if (label.empty()) return bidi;
  constexpr uint32_t kL = mask(U_LEFT_TO_RIGHT), kR = mask(U_RIGHT_TO_LEFT),
                     kAL = mask(U_RIGHT_TO_LEFT_ARABIC), kEN = mask(U_EUROPEAN_NUMBER),
                     kAN = mask(U_ARABIC_NUMBER), kNSM = mask(U_DIR_NON_SPACING_MARK);
  constexpr uint32_t kNeutral =
      mask(U_EUROPEAN_NUMBER_SEPARATOR) | mask(U_COMMON_NUMBER_SEPARATOR) |
      mask(U_EUROPEAN_NUMBER_TERMINATOR) | mask(U_OTHER_NEUTRAL) | mask(U_BOUNDARY_NEUTRAL) | kNSM;
  uint32_t all = 0;
  for (char32_t c : label) all |= mask(u_charDirection(static_cast<UChar32>(c)));
  bidi.rtl = (all & (kR | kAL | kAN)) != 0;
  const uint32_t first = mask(u_charDirection(static_cast<UChar32>(label.front())));
  size_t end = label.size();
  while (end > 1 &&
         u_charDirection(static_cast<UChar32>(label[end - 1])) == U_DIR_NON_SPACING_MARK) {
    --end;
  }
  const uint32_t last = mask(u_charDirection(static_cast<UChar32>(label[end - 1])));
  if (first == kL) {
    bidi.ok = (all & ~(kL | kEN | kNeutral)) == 0 && (last & (kL | kEN)) != 0;
  } else if (first == kR || first == kAL) {
    bidi.ok = (all & ~(kR | kAL | kAN | kEN | kNeutral)) == 0 &&
              (last & (kR | kAL | kEN | kAN)) != 0 && (all & (kEN | kAN)) != (kEN | kAN);
  } else {
    bidi.ok = false;
  }
  return bidi;
}

uint32_t adapt(uint32_t delta, uint32_t points, bool first) {
  constexpr uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  uint32_t k = 0;
  for (; delta > ((kBase - kTMin) * kTMax) / 2; k += kBase) delta /= kBase - kTMin;
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

uint32_t threshold(uint32_t k, uint32_t bias) {
  return k <= bias ? 1 : (k >= bias + 26 ? 26 : k - bias);
}

// RFC 3492 encoding of a label of at most kMaxFastLabel code points, so that nothing overflows
// and the rounds over the label stay few.
void punycode_encode(std::u32string_view input, std::string& out) {
  auto digit = [](uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); };
  uint32_t basic = 0;
  for (char32_t c : input) {
    if (c < 0x80) out.push_back(static_cast<char>(c)), ++basic;
  }
  if (basic > 0) out.push_back('-');
  uint32_t n = 0x80, bias = 72, delta = 0, handled = basic;
  while (handled < input.size()) {
    char32_t next = 0x10FFFF;
    for (char32_t c : input) {
      if (c >= n) next = std::min(next, c);
    }
    delta += (next - n) * (handled + 1);
    n = next;
    for (char32_t c : input) {
      if (c < n) ++delta;
      if (c != n) continue;
      uint32_t q = delta;
      for (uint32_t k = 36;; k += 36) {
        const uint32_t t = threshold(k, bias);
        if (q < t) break;
        out.push_back(digit(t + (q - t) % (36 - t)));
        q = (q - t) / (36 - t);
      }
      out.push_back(digit(q));
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
}

// RFC 3492 decoding of the part of a short A-label after "xn--" (each insertion moves at most
// kMaxDecodedHere code points).
bool punycode_decode(std::string_view input, std::u32string& out) {
  auto digit_value = [](char c) -> int {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '0' && c <= '9') return c - '0' + 26;
    return -1;
  };
  out.clear();
  size_t pos = 0;
  if (const size_t delimiter = input.rfind('-'); delimiter != std::string_view::npos) {
    for (size_t i = 0; i < delimiter; ++i) out.push_back(static_cast<unsigned char>(input[i]));
    pos = delimiter + 1;
  }
  uint64_t n = 0x80, i = 0, bias = 72;
  while (pos < input.size()) {
    const uint64_t old_i = i;
    uint64_t w = 1;
    for (uint32_t k = 36;; k += 36) {
      if (pos >= input.size()) return false;
      const int d = digit_value(input[pos++]);
      if (d < 0) return false;
      i += static_cast<uint64_t>(d) * w;
      const uint32_t t = threshold(k, static_cast<uint32_t>(bias));
      if (i > 0xFFFFFFFF) return false;
      if (static_cast<uint32_t>(d) < t) break;
      w *= 36 - t;
      if (w > 0xFFFFFFFF) return false;
    }
    const uint64_t points = out.size() + 1;
    bias = adapt(static_cast<uint32_t>(i - old_i), static_cast<uint32_t>(points), old_i == 0);
    n += i / points;
    i %= points;
    if (n > 0x10FFFF) return false;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    ++i;
  }
  return true;
}

// The decoded form of an "xn--" label that ICU accepted, for the bidi rule.
bool decoded_label(std::string_view label, std::u32string& decoded) {
  if (label.size() <= kMaxDecodedHere) return punycode_decode(label.substr(4), decoded);
  std::string unicode;
  if (!icu_to_unicode(label, unicode)) return false;
  decoded.clear();
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(unicode);
  for (int32_t k = 0; k < text.length(); k = text.moveIndex32(k, 1)) {
    decoded.push_back(static_cast<char32_t>(text.char32At(k)));
  }
  return true;
}

bool starts_with_a_label_prefix(std::u32string_view label) {
  return label.size() >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' &&
         label[3] == '-';
}

// Whether a mapped label is finished by writing it out (see the file comment).
bool is_fast_label(std::u32string_view label) {
  if (label.size() > kMaxFastLabel || starts_with_a_label_prefix(label)) return false;
  if (!label.empty() && (U_GET_GC_MASK(static_cast<UChar32>(label.front())) & U_GC_M_MASK)) {
    return false;
  }
  return std::none_of(label.begin(), label.end(),
                      [](char32_t c) { return c == 0xFFFD || c == 0x200C || c == 0x200D; });
}

bool is_ascii_label(std::u32string_view label) {
  return std::all_of(label.begin(), label.end(), [](char32_t c) { return c < 0x80; });
}

// What the bidi rule needs of the labels seen so far.
struct DomainBidi {
  bool rtl = false;
  bool all_ok = true;
  void add(const Bidi& label) {
    rtl = rtl || label.rtl;
    all_ok = all_ok && label.ok;
  }
};

// The labels that ICU checks, gathered into runs; their output goes straight into `out`. A run's
// labels are looked at for the bidi rule once ICU has accepted them, so that nothing is decoded
// that ICU refuses anyway (an A-label of a megabyte, say).
class IcuRuns {
 public:
  IcuRuns(std::string& out, DomainBidi& bidi) : out_(out), bidi_(bidi) {}

  // Adds a label, with the "." that goes before it in the output when `separated`.
  bool add(std::u32string_view label, bool separated);
  bool flush();

 private:
  std::string& out_;
  DomainBidi& bidi_;
  std::string run_;
  std::vector<std::u32string> labels_;
  bool run_separated_ = false;
};

bool IcuRuns::add(std::u32string_view label, bool separated) {
  std::string text;
  for (char32_t c : label) append_utf8(text, c);
  if (!run_.empty() && run_.size() + 1 + text.size() > kRunBytes && !flush()) return false;
  if (run_.empty()) {
    run_separated_ = separated;
  } else {
    run_.push_back('.');
  }
  run_ += text;
  labels_.emplace_back(label);
  return true;
}

bool IcuRuns::flush() {
  if (run_.empty()) return true;
  if (run_separated_) out_.push_back('.');
  const std::optional<uint32_t> errors = icu_to_ascii(run_, out_);
  run_.clear();
  // The bidi rule is checked across the whole domain instead.
  if (!errors || (*errors & ~static_cast<uint32_t>(UIDNA_ERROR_BIDI)) != 0) return false;
  std::string text;
  std::u32string decoded;
  for (const std::u32string& label : labels_) {
    if (!starts_with_a_label_prefix(label)) {
      bidi_.add(bidi_of(label));
      continue;
    }
    text.clear();
    for (char32_t c : label) append_utf8(text, c);
    if (!decoded_label(text, decoded)) return false;
    bidi_.add(bidi_of(decoded));
  }
  labels_.clear();
  return true;
}

}  // namespace

Failure uts46_to_ascii(std::string_view domain, std::string& out) {
  // U+0000 passes UTS 46 unchanged (it is only disallowed by the STD3 rules) and is a forbidden
  // domain code point.
  if (domain.find('\0') != std::string_view::npos) return Failure::InvalidDomainCharacter;
  const icu::Normalizer2* mapping = uts46_mapping();
  if (mapping == nullptr) return Failure::InvalidIdn;
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString mapped =
      mapping->normalize(icu::UnicodeString::fromUTF8(
                             icu::StringPiece(domain.data(), static_cast<int32_t>(domain.size()))),
                         status);
  if (U_FAILURE(status)) return Failure::InvalidIdn;
  DomainBidi bidi;
  IcuRuns runs(out, bidi);
  std::u32string label;
  for (int32_t k = 0, first = 1;; k = mapped.moveIndex32(k, 1)) {
    const bool end = k >= mapped.length();
    const UChar32 c = end ? '.' : mapped.char32At(k);
    if (c != '.') {
      label.push_back(static_cast<char32_t>(c));
      continue;
    }
    if (!is_fast_label(label)) {
      if (!runs.add(label, !first)) return Failure::InvalidIdn;
    } else {
      if (!runs.flush()) return Failure::InvalidIdn;
      if (!first) out.push_back('.');
      if (is_ascii_label(label)) {
        for (char32_t a : label) out.push_back(static_cast<char>(a));
      } else {
        out += "xn--";
        punycode_encode(label, out);
      }
      bidi.add(bidi_of(label));
    }
    label.clear();
    first = 0;
    if (end) break;
  }
  if (!runs.flush()) return Failure::InvalidIdn;
  return bidi.rtl && !bidi.all_ok ? Failure::InvalidIdn : Failure::None;
}

}  // namespace platform::url::detail
