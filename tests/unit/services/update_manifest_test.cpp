// Copyright Tolvaro. Reading update manifests, choosing the platform entry, and RFC 3339 dates.
#include "platform/updater/manifest.h"

#include <gtest/gtest.h>

#include "platform/updater/rfc3339.h"

namespace {

using platform::updater::platform_keys;
using platform::updater::read_manifest;
using platform::updater::select_platform;

// Feeds JSON texts straight to the manifest reader, the platform choice and the date parser,
// without a network. A manifest passes through read_manifest first, which reports structural
// faults; select_platform then takes the result and the ordered keys from platform_keys and picks
// a download. Most checks compare whole error messages, so a change of wording, or of which fault
// is found first, breaks them. The dates have a parser of their own, whose messages a manifest
// passes on with the field's name in front.
constexpr const char* kEntry = R"({"url":"https://dl.example/a.AppImage","signature":"s"})";

struct ManifestCase {
  std::string json;
  std::optional<std::string> error;  // none: the manifest reads
};

// The version parser's own message, which a manifest passes on unchanged.
std::string semver_message(const char* text) {
  // Asking the parser for its text keeps the manifest cases correct when that wording changes. The
  // argument must be an invalid version.
  return platform::semver::parse(text).message();
}

// Adds a valid download after the given fields, so a fault in those fields is the only one. The
// fields carry no outer braces or final comma: "version":"1.2.0" becomes
// {"version":"1.2.0","url":...,"signature":"sig"}.
std::string with_download(const std::string& fields) {
  return "{" + fields + R"(,"url":"https://dl.example/p","signature":"sig"})";
}

// "name" is a second spelling of "version", so giving both is a duplicate. A null is accepted for
// the optional top-level fields and for url and signature counts as absent, but inside a platform
// entry it is a type fault. A top-level download is needed only when there is no platforms map:
// {"version":"1.2.0","platforms":{}} reads, although it offers nothing to download.
TEST(UpdateManifest, EveryFaultHasTheRecordReadersText) {
  // The array rows use the positional form with six elements: version, notes, pub_date, platforms,
  // url, signature. Elements are read from left to right, so a bad one is reported before a wrong
  // length: ["1.2.0",5] fails on the 5, not on having two elements. The rule about the download
  // comes last, after all six are present.
  const ManifestCase cases[] = {
      {with_download(R"("version":"1.2.0")"), std::nullopt},
      {with_download(R"("name":"1.2.0")"), std::nullopt},
      {with_download(R"("version":"1.2.0","unknown":[1,{}])"), std::nullopt},
      {with_download(R"("version":"1.2.0","notes":null,"pub_date":null,"platforms":null)"),
       std::nullopt},
      {R"({"url":"https://dl.example/p","signature":"s"})", "missing field `version`"},
      {with_download(R"("version":"1.2.0","name":"1.2.0")"), "duplicate field `version`"},
      {with_download(R"("name":5,"version":"1.2.0")"),
       "invalid type: integer `5`, expected a string"},
      {with_download(R"("version":null)"), "invalid type: null, expected a string"},
      {with_download(R"("version":"")"), "empty string, expected a semver version"},
      {with_download(R"("version":"V1.2.0")"), semver_message("V1.2.0")},  // only "v" is dropped
      {with_download(R"("version":"1.2.0","notes":5)"),
       "invalid type: integer `5`, expected a string"},
      {with_download(R"("version":"1.2.0","pub_date":true)"),
       "invalid type: boolean `true`, expected a string"},
      {with_download(R"("version":"1.2.0","pub_date":"2024-13-01T00:00:00Z")"),
       "invalid value for `pub_date`: month 13 is out of range (01 to 12)"},
      {R"({"version":"1.2.0","url":"dl/p","signature":"s"})", "relative URL without a base"},
      {R"({"version":"1.2.0","url":7,"signature":"s"})",
       "invalid type: integer `7`, expected a string"},
      {R"({"version":"1.2.0","url":"https://dl.example/p","signature":1.5})",
       "invalid type: floating point `1.5`, expected a string"},
      {R"({"version":"1.2.0"})", "the `url` field was not set on the updater response"},
      {R"({"version":"1.2.0","url":null,"signature":"s"})",
       "the `url` field was not set on the updater response"},
      {R"({"version":"1.2.0","url":"https://dl.example/p"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version":"1.2.0","platforms":{}})", std::nullopt},
      {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://d.example/x"}}})",
       "missing field `signature`"},
      {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
       "missing field `url`"},
      {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"signature":null,"url":"x"}}})",
       "invalid type: null, expected a string"},
      {R"({"version":"1.2.0","platforms":{"darwin-aarch64":{"url":"https://d.example/x"},)"
       R"("linux-x86_64":)" +
           std::string(kEntry) + "}}",
       "missing field `signature`"},
      {R"({"version":"1.2.0","platforms":{"linux-x86_64":"https://d.example/x"}})",
       "invalid type: string \"https://d.example/x\", expected struct PlatformEntry"},
      {R"({"version":"1.2.0","platforms":{"linux-x86_64":["u","s"]}})",
       "invalid type: sequence, expected struct PlatformEntry"},
      {R"({"version":"1.2.0","platforms":"linux"})",
       "invalid type: string \"linux\", expected a map"},
      {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"nope","signature":"s"}}})",
       "relative URL without a base"},
      {R"({"version":"1.2.0","platforms":{},"url":"bad"})", "relative URL without a base"},
      {R"("1.2.0")", "invalid type: string \"1.2.0\", expected struct UpdateManifest"},
      {"null", "invalid type: null, expected struct UpdateManifest"},
      {"3", "invalid type: integer `3`, expected struct UpdateManifest"},
      {"false", "invalid type: boolean `false`, expected struct UpdateManifest"},
      {"[]", "invalid length 0, expected struct UpdateManifest with 6 elements"},
      {R"(["1.2.0"])", "invalid length 1, expected struct UpdateManifest with 6 elements"},
      {R"(["1.2.0",null,null,null,"https://d.example/x"])",
       "invalid length 5, expected struct UpdateManifest with 6 elements"},
      {R"(["1.2.0","n",null,null,"https://d.example/x","s"])", std::nullopt},
      {R"(["1.2.0","n",null,{},null,null])", std::nullopt},
      {R"(["1.2.0",null,null,null,"https://d.example/x","s",0])",
       "invalid length 7, expected fewer elements in array"},
      {R"(["1.2.0",5])", "invalid type: integer `5`, expected a string"},
      {R"(["x.y"])", semver_message("x.y")},  // the version is read before the length counts
      {R"(["1.2.0",null,null,null,null,"s"])",
       "the `url` field was not set on the updater response"},
  };
  for (const auto& c : cases) {
    // The text must be valid JSON, since parse throws otherwise; these cases are about the shape
    // of the manifest, not its syntax.
    auto read = read_manifest(nlohmann::json::parse(c.json));
    if (!c.error) {
      EXPECT_TRUE(read.ok()) << c.json << ": " << read.message();
    } else {
      // ASSERT ends the whole test at the first unexpected success, so the rows after it are not
      // tried.
      ASSERT_FALSE(read.ok()) << c.json;
      EXPECT_EQ(read.message(), *c.error) << c.json;
    }
  }
}

TEST(UpdateManifest, FieldsAreKeptAndLeadingLowerCaseVsDropped) {
  auto read = read_manifest(nlohmann::json::parse(
      R"({"version":"vvv1.2.0-rc.1+7","notes":"a \"b\"\nü","pub_date":"2024-02-29T12:00:00Z",)"
      R"("url":"https://dl.example/p","signature":"sig"})"));
  ASSERT_TRUE(read.ok()) << read.message();
  // All three leading "v"s are gone, while the pre-release and build parts are kept.
  EXPECT_EQ(read->version.to_string(), "1.2.0-rc.1+7");
  EXPECT_EQ(read->notes, "a \"b\"\nü");
  // The date is checked while reading but kept as the text that was sent.
  EXPECT_EQ(read->pub_date, "2024-02-29T12:00:00Z");
  EXPECT_EQ(read->url->serialize(), "https://dl.example/p");
  EXPECT_EQ(read->signature, "sig");
  // An absent map is not the same as an empty one. Without a map select_platform uses the
  // top-level download; with an empty map it reports that no platform was found.
  EXPECT_FALSE(read->platforms.has_value());
}

TEST(UpdateManifest, PlatformKeysAndTheFallbackText) {
  // The order is the order of preference, with the package-specific key before the general one.
  EXPECT_EQ(platform_keys("appimage"),
            (std::vector<std::string>{"linux-x86_64-appimage", "linux-x86_64"}));
  EXPECT_EQ(platform_keys("deb"), (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
  // An empty or unsupported bundle type adds no key of its own, so only the general entry remains.
  EXPECT_EQ(platform_keys(""), std::vector<std::string>{"linux-x86_64"});
  EXPECT_EQ(platform_keys("msi"), std::vector<std::string>{"linux-x86_64"});

  const auto manifest = [](const std::string& platforms) {
    return read_manifest(
               nlohmann::json::parse(R"({"version":"1.0.0","platforms":)" + platforms + "}"))
        .value();
  };
  // The signatures "A" and "B" serve as marks that tell which entry was chosen.
  const std::string a = R"({"url":"https://d.example/a","signature":"A"})";
  const std::string b = R"({"url":"https://d.example/b","signature":"B"})";
  auto keys = platform_keys("appimage");
  // Both entries are present, so this tests preference; the next check leaves only the general
  // entry and tests the fallback.
  EXPECT_EQ(
      select_platform(
          manifest(R"({"linux-x86_64-appimage":)" + a + R"(,"linux-x86_64":)" + b + "}"), keys)
          .value()
          .signature,
      "A");
  EXPECT_EQ(select_platform(manifest(R"({"linux-x86_64":)" + b + "}"), keys).value().signature,
            "B");
  // An empty map and a map for another system alone end with the same text, which lists the keys
  // that were tried, not those that were found.
  for (const std::string& platforms : {std::string("{}"), R"({"darwin-x86_64":)" + a + "}"}) {
    auto none = select_platform(manifest(platforms), keys);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.message(),
              "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` "
              "were found in the response `platforms` object");
  }
  EXPECT_EQ(select_platform(manifest("{}"), platform_keys("")).message(),
            "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response "
            "`platforms` object");

  // There is no platforms map here, so the top-level download is returned whatever keys are
  // passed.
  auto top_level = read_manifest(nlohmann::json::parse(with_download(R"("version":"1.0.0")")));
  EXPECT_EQ(select_platform(top_level.value(), keys).value().url.serialize(),
            "https://dl.example/p");
}

TEST(Rfc3339, StrictDateTimes) {
  using platform::rfc3339::parse;
  // Second 60 is accepted only where the time in UTC is 23:59. 15:59:60-08:00 qualifies, because
  // 15:59 plus eight hours is 23:59. A fraction may have more than nine digits, and lower-case "t"
  // and "z" are allowed. 2000 has a 29 February because it is divisible by 400; 1900, among the
  // faults below, does not.
  for (const char* ok :
       {"2024-02-29T12:00:00Z", "2024-01-01t00:00:00z", "1985-04-12T23:20:50.52Z",
        "1996-12-19T16:39:57-08:00", "1990-12-31T23:59:60Z", "1990-12-31T15:59:60-08:00",
        "2000-02-29T00:00:00.123456789123+14:00", "0000-01-01T00:00:00-00:00"}) {
    EXPECT_TRUE(parse(ok).ok()) << ok << ": " << parse(ok).message();
  }
  struct Bad {
    const char* text;
    const char* message;
  };
  // Positions are byte offsets counted from 0. In "2024-01-01T00:00:00+0100" the sign is at 19 and
  // the offset hour at 20 and 21, so the colon is missed at 22. A part of the wrong width gives a
  // position, while a well-formed number outside its range gives the value and the limits, where
  // the upper limit for a day depends on month and year.
  const Bad bad[] = {
      {"", "expected 4 digits of the year at byte 0"},
      {"2023-02-29T00:00:00Z", "day 29 is out of range (01 to 28 in this month)"},
      {"1900-02-29T00:00:00Z", "day 29 is out of range (01 to 28 in this month)"},
      {"2024-04-31T00:00:00Z", "day 31 is out of range (01 to 30 in this month)"},
      {"2024-00-10T00:00:00Z", "month 0 is out of range (01 to 12)"},
      {"2024-1-01T00:00:00Z", "expected 2 digits of the month at byte 5"},
      {"2024-01-01 00:00:00Z", "expected 'T' between the date and the time at byte 10"},
      {"2024-01-01T24:00:00Z", "hour 24 is out of range (00 to 23)"},
      {"2024-01-01T00:60:00Z", "minute 60 is out of range (00 to 59)"},
      {"2024-01-01T00:00:61Z", "second 61 is out of range (00 to 60)"},
      {"2024-01-01T00:00:60Z", "second 60 is only valid at 23:59 UTC (a leap second)"},
      {"2024-01-01T00:00:00", "expected 'Z' or a numeric offset at byte 19"},
      {"2024-01-01T00:00:00.Z", "expected a digit of the fraction at byte 20"},
      {"2024-01-01T00:00:00+0100", "expected ':' after the offset hour at byte 22"},
      {"2024-01-01T00:00:00+24:00", "offset hour 24 is out of range (00 to 23)"},
      {"2024-01-01T00:00:00Z ", "unexpected text after the date-time at byte 20"},
  };
  for (const auto& b : bad) {
    auto read = parse(b.text);
    ASSERT_FALSE(read.ok()) << b.text;
    EXPECT_EQ(read.message(), b.message) << b.text;
  }
  auto full = parse("1996-12-19T16:39:57.5-08:30").value();
  EXPECT_EQ(full.year, 1996);
  EXPECT_EQ(full.second, 57);
  // The fraction is scaled to nanoseconds: ".5" means 500000000, not 5.
  EXPECT_EQ(full.nanosecond, 500000000u);
  // The sign covers the minutes as well as the hours, giving -510. The time fields keep the local
  // values as written and are not shifted to UTC.
  EXPECT_EQ(full.offset_minutes, -(8 * 60 + 30));
}

}  // namespace
