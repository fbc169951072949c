// Copyright Tolvaro. Tests of the semantic-version parser and its order.
#include "platform/base/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace semver = platform::semver;

namespace {

semver::Version v(const char* text) {
  auto r = semver::parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.message());
  return r.ok() ? r.value() : semver::Version{};
}

TEST(SemverParse, AcceptsAndPrintsBack) {
  const char* cases[] = {
      "0.0.0",
      "1.0.3",
      "1.2.3-rc.1",
      "1.2.3-0.3.7",
      "1.2.3-x.7.z.92",
      "1.2.3-x-y-z.--",
      "1.0.0-alpha+001",
      "1.0.0+20130313144700",
      "1.0.0-beta+exp.sha.5114f85",
      "1.0.0+21AF26D3----117B344092BD",
      "1.2.3+0.01.00",
      "18446744073709551615.18446744073709551615.18446744073709551615",
  };
  for (const char* text : cases) {
    auto r = semver::parse(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.message();
    EXPECT_EQ(r->to_string(), text);
  }
}

TEST(SemverParse, SplitsTheParts) {
  auto r = semver::parse("10.20.30-rc.1+build.007");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->major, 10u);
  EXPECT_EQ(r->minor, 20u);
  EXPECT_EQ(r->patch, 30u);
  EXPECT_EQ(r->pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(r->build, (std::vector<std::string>{"build", "007"}));
}

TEST(SemverParse, RejectsWithAReason) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "empty string, expected a semver version"},
      {" 1.0.0", "unexpected character ' ', expected the major version"},
      {"1.0.0 ", "unexpected character ' ' after the patch version"},
      {"v1.0.0", "unexpected character 'v', expected the major version"},
      {"1", "unexpected end of input after the major version"},
      {"1.", "unexpected end of input, expected the minor version"},
      {"1.0", "unexpected end of input after the minor version"},
      {"1.0.", "unexpected end of input, expected the patch version"},
      {"1.0.0.0", "unexpected character '.' after the patch version"},
      {"01.0.0", "leading zero in the major version"},
      {"1.00.0", "leading zero in the minor version"},
      {"1.0.01", "leading zero in the patch version"},
      {"18446744073709551616.0.0", "the major version is too large"},
      {"1.0.99999999999999999999", "the patch version is too large"},
      {"1.0.0-", "empty identifier in the pre-release"},
      {"1.0.0-a..b", "empty identifier in the pre-release"},
      {"1.0.0-a.", "empty identifier in the pre-release"},
      {"1.0.0-01", "leading zero in the numeric pre-release identifier 01"},
      {"1.0.0-a_b", "unexpected character '_' in the pre-release"},
      {"1.0.0+", "empty identifier in the build metadata"},
      {"1.0.0+a+b", "unexpected character '+' in the build metadata"},
      {"1.0.0-\xc3\xa9", "unexpected character byte 0xc3 in the pre-release"},
      {"1.0.0-.a", "empty identifier in the pre-release"},
      {"1.0.0-+a", "empty identifier in the pre-release"},
      {"1.0.0-a\xc3\xa9", "unexpected character byte 0xc3 in the pre-release"},
      {"1.0.0\n", "unexpected character byte 0x0a after the patch version"},
      {"1.-1.0", "unexpected character '-', expected the minor version"},
  };
  for (const auto& c : cases) {
    auto r = semver::parse(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.message(), c.message) << c.text;
  }
}

// Each list is in strictly ascending order; every pair across it is checked.
TEST(SemverOrder, AscendingChains) {
  const std::vector<std::vector<const char*>> chains = {
      // Precedence examples of SemVer 2.0.0.
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
       "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"},
      {"1.0.0", "2.0.0", "2.1.0", "2.1.1"},
      {"1.9.0", "1.10.0", "1.11.0"},
      // Pre-release: numeric by value, numeric below alphanumeric, alphanumeric by bytes.
      {"1.0.0-2", "1.0.0-10", "1.0.0-99999999999999999999999", "1.0.0-1a", "1.0.0-A", "1.0.0-Z",
       "1.0.0-a"},
      // Build metadata breaks the remaining ties.
      {"1.0.3-rc.1", "1.0.3-rc.1+1", "1.0.3", "1.0.3+1", "1.0.3+01", "1.0.3+001", "1.0.3+2",
       "1.0.3+10", "1.0.3+1a", "1.0.3+a", "1.0.3+a.0", "1.0.3+a.b", "1.0.3+b", "1.0.4-0"},
      {"1.0.3+0", "1.0.3+00", "1.0.3+1.1", "1.0.3+1.1.0"},
      // Build metadata never outweighs precedence.
      {"1.0.3+zzz", "1.0.4", "1.0.4+1"},
  };
  for (const auto& chain : chains) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
      for (std::size_t j = 0; j < chain.size(); ++j) {
        auto a = v(chain[i]), b = v(chain[j]);
        EXPECT_EQ(a <=> b, i <=> j) << chain[i] << " vs " << chain[j];
        EXPECT_EQ(a == b, i == j) << chain[i] << " vs " << chain[j];
      }
    }
  }
}

TEST(SemverOrder, UpdateDecisions) {
  const auto running = v("1.0.3");
  EXPECT_GT(v("1.0.3+1"), running);
  EXPECT_FALSE(v("1.0.3") > running);
  EXPECT_LT(v("1.0.3-rc.1"), running);
  EXPECT_GT(v("1.0.3+01"), v("1.0.3+1"));
  EXPECT_LT(v("1.0.3+1"), v("1.0.3+a"));
}

}  // namespace
