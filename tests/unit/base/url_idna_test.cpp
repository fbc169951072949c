// Copyright Tolvaro. The label-by-label UTS 46 conversion against the reference that runs ICU's
// ToASCII alone: the same result and the same failures for the vectors' hosts and for domains
// put together from code points of every kind the rules treat apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/url_internal.h"
#include "tests/unit/base/wpt_vectors.h"

namespace platform::url::detail {
namespace {

// Both conversions of `domain`: the failure (or none) and the output.
std::string both(std::string_view domain, std::string& reference) {
  std::string fast;
  const Failure fast_failure = uts46_to_ascii(domain, fast);
  const Failure reference_failure = uts46_to_ascii_reference(domain, reference);
  if (reference_failure != Failure::None) reference = "failure";
  return fast_failure == Failure::None ? fast : "failure";
}

void expect_same(std::string_view domain) {
  std::string reference;
  const std::string fast = both(domain, reference);
  EXPECT_EQ(fast, reference) << domain;
}

bool is_ascii_text(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

TEST(UrlIdna, LabelByLabelAgreesWithIcuOnTheVectors) {
  int compared = 0;
  for (const char* name : {"IdnaTestV2.json", "toascii.json", "urltestdata.json"}) {
    auto vectors = testing::load_wpt_vectors(name);
    if (!vectors) GTEST_SKIP() << "no " << name << " at " << TOLVARO_WPT_DIR;
    for (const auto& test : *vectors) {
      if (!test.is_object() || !test.contains("input")) continue;
      const std::string input = test["input"];
      if (is_ascii_text(input)) continue;
      expect_same(input);
      ++compared;
    }
  }
  EXPECT_GT(compared, 1000);
}

// Code points of each bidi class, mapped, ignored and disallowed ones, joiners and their
// contexts, combining marks and the full stops that separate labels.
const char* const kAlphabet[] = {
    "a",      "1",      "-",      "$",      "!",      "_",      "\u05D0", "\u0627", "\u0660",
    "\u06F0", "\u0300", "\u05B0", "\u00E9", "\u00C9", "\u1E9E", "\u00DF", "\u200D", "\u200C",
    "\u094D", "\u0915", "\u00AD", "\u3002", "\u2488", "\uFFFD", "\u0378", "\u03C2", "\u2260",
};

TEST(UrlIdna, LabelByLabelAgreesWithIcuOnEveryShortLabel) {
  std::vector<std::string> labels;
  for (const char* a : kAlphabet) {
    labels.push_back(a);
    for (const char* b : kAlphabet) {
      labels.push_back(std::string(a) + b);
      for (const char* c : kAlphabet) labels.push_back(std::string(a) + b + c);
    }
  }
  // Each label alone and beside labels that make the domain right-to-left, break the bidi rule,
  // are A-labels or are empty.
  const char* const partners[] = {"\u05D0", "1", "a", "xn--4db", "xn--zca", ""};
  for (const std::string& label : labels) {
    expect_same(label);
    for (const char* partner : partners) {
      expect_same(label + "." + partner);
      expect_same(std::string(partner) + "." + label + "." + label);
    }
  }
}

// Long domains take the reference's runs and the label-by-label path's runs apart.
TEST(UrlIdna, LabelByLabelAgreesWithIcuOnLongDomains) {
  const char* const units[] = {"\u00E9.",  "\u05D0.",     "a.",
                               "1.",       "xn--zca.",    "\u0915\u094D\u200D.",
                               "xn--4db.", "\u00C9\u3002"};
  for (const char* first : units) {
    for (const char* second : units) {
      std::string domain;
      for (int i = 0; i < 40; ++i) domain += i % 7 == 3 ? second : first;
      domain += "\u00E9";
      expect_same(domain);
      expect_same(domain + ".1");
      expect_same("1." + domain);
    }
  }
}

}  // namespace
}  // namespace platform::url::detail
