// Copyright Tolvaro. "Domain to ASCII": UTS 46 processing for the URL parser.
//
// An all-ASCII domain is only lower-cased, "xn--" labels included, as the URL Standard's current
// conformance data expect ("xn--a" and "xn--" pass unchanged). Such domains are nearly all the
// program sees. Every other domain gets UTS 46 processing from ICU, the library that the web
// engine uses too, with the options the URL Standard asks for: CheckHyphens false, CheckBidi
// true, CheckJoiners true, UseSTD3ASCIIRules false, Transitional_Processing false,
// VerifyDnsLength false. ICU has switches for the bidi, joiner, STD3 and transitional options;
// the hyphen and length checks it always makes, so those errors are ignored here.
//
// This file holds the calls into ICU's UTS 46 implementation and a reference conversion that
// uses nothing else; url_idna_labels.cpp does the work label by label and calls ICU only for the
// labels that need it. The reference hands long domains over in runs of whole labels (ICU
// rewrites its output once per label, which makes one call quadratic in the number of labels)
// and puts the bidi rule, the one rule that spans labels, together from the runs' results (see
// bidi_across_runs).
#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/url_internal.h"

namespace platform::url::detail {
namespace {

// The errors of the options that the URL Standard turns off.
constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Runs of at most this many bytes keep ICU's per-label rewriting cheap.
constexpr size_t kRunBytes = 64;

struct CloseIdna {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// One UTS 46 instance for the process; ICU allows concurrent use of one instance.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, CloseIdna> instance([] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }());
  return instance.get();
}

}  // namespace

std::optional<uint32_t> icu_to_ascii(std::string_view text, std::string& out) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::nullopt;
  const size_t mark = out.size();
  // Every code point becomes at most a few ASCII bytes; a too small guess is retried.
  size_t capacity = text.size() * 2 + 16;
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(mark + capacity);
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, text.data(), static_cast<int32_t>(text.size()),
                               out.data() + mark, static_cast<int32_t>(capacity), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      capacity = static_cast<size_t>(length);
      continue;
    }
    // ICU refuses labels of more than 1000 code points with U_INPUT_TOO_LONG_ERROR.
    if (U_FAILURE(status)) break;
    out.resize(mark + static_cast<size_t>(length));
    return info.errors & ~kIgnoredErrors;
  }
  out.resize(mark);
  return std::nullopt;
}

bool icu_to_unicode(std::string_view label, std::string& out) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return false;
  out.resize(label.size() * 4 + 16);
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      uidna_labelToUnicodeUTF8(idna, label.data(), static_cast<int32_t>(label.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<size_t>(length));
  return true;
}

namespace {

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

// Splits `domain` into runs of whole labels of about kRunBytes each. A single label longer than
// that stays one run.
std::vector<std::string_view> split_runs(std::string_view domain) {
  std::vector<std::string_view> runs;
  size_t start = 0, scan = 0;
  while (true) {
    size_t length = 0;
    const size_t end = find_separator(domain, scan, length);
    if (end == std::string_view::npos) {
      runs.push_back(domain.substr(start));
      return runs;
    }
    if (end - start >= kRunBytes) {
      runs.push_back(domain.substr(start, end - start));
      start = end + length;
    }
    scan = end + length;
  }
}

// Whether ICU reports a bidi error for `run` followed by the label `label`.
bool bidi_error_with(std::string_view run, std::string_view label) {
  std::string text(run);
  text += '.';
  text += label;
  std::string ignored;
  const std::optional<uint32_t> errors = icu_to_ascii(text, ignored);
  return !errors || (*errors & UIDNA_ERROR_BIDI) != 0;
}

// The bidi rule holds for a domain unless it has a right-to-left label and some label breaks
// the rule. ICU answers both questions for one run when a label is added to it: with the Hebrew
// letter U+05D0 (a right-to-left label that keeps the rule) the run has a bidi error exactly when
// one of its own labels breaks the rule; with "1" (a label that breaks the rule without being
// right-to-left) exactly when the run has a right-to-left label.
bool bidi_across_runs(const std::vector<std::string_view>& runs) {
  bool any_breaks = false;
  for (std::string_view run : runs) any_breaks = any_breaks || bidi_error_with(run, "\u05D0");
  if (!any_breaks) return true;
  for (std::string_view run : runs) {
    if (bidi_error_with(run, "1")) return false;
  }
  return true;
}

}  // namespace

Failure uts46_to_ascii_reference(std::string_view domain, std::string& out) {
  if (domain.find('\0') != std::string_view::npos) return Failure::InvalidDomainCharacter;
  if (domain.size() <= kRunBytes) {
    const std::optional<uint32_t> errors = icu_to_ascii(domain, out);
    return errors && *errors == 0 ? Failure::None : Failure::InvalidIdn;
  }
  const std::vector<std::string_view> runs = split_runs(domain);
  for (size_t i = 0; i < runs.size(); ++i) {
    if (i != 0) out.push_back('.');
    if (runs[i].empty()) continue;  // after a final separator
    const std::optional<uint32_t> errors = icu_to_ascii(runs[i], out);
    if (!errors || *errors != 0) return Failure::InvalidIdn;
  }
  return runs.size() == 1 || bidi_across_runs(runs) ? Failure::None : Failure::InvalidIdn;
}

namespace {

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

// The fast path: an ASCII domain only needs lower-casing. Returns false when the domain needs the
// full processing; otherwise `bytes` tells whether a forbidden domain code point was seen.
bool lower_ascii(std::string_view domain, std::string& out, uint8_t& bytes) {
  out.resize(domain.size());
  bytes = 0;
  for (size_t i = 0; i < domain.size(); ++i) {
    auto c = static_cast<unsigned char>(domain[i]);
    bytes |= kDomainBytes[c];
    out[i] = ascii_lower(static_cast<char>(c));
  }
  return !(bytes & kNonAsciiByte);
}

}  // namespace

Failure domain_to_ascii(std::string_view domain, std::string& out) {
  uint8_t bytes = 0;
  if (!lower_ascii(domain, out, bytes)) {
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

}  // namespace platform::url::detail
