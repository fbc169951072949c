// Copyright Tolvaro. Tests of the command-channel argument readers and their messages.
#include "platform/base/args.h"

#include <gtest/gtest.h>

#include "platform/base/json.h"

namespace args = platform::args;
using args::Payload;

namespace {

// The payload {"<key>": <member>} with the member read by the strict reader, as from a page.
Payload with_member(const char* key, const char* member_json) {
  // Going through the strict reader matters because the messages depend on the number kind it
  // picks: "-0" and "3.0" arrive as floating point, "7" as an unsigned integer.
  auto member = platform::json::parse(member_json);
  EXPECT_TRUE(member.ok()) << member_json;
  nlohmann::json object = nlohmann::json::object();
  // If the member does not parse, the failure is already recorded and null takes its place, so the
  // test can go on.
  object[key] = member.ok() ? member.value() : nlohmann::json();
  return Payload::json(std::move(object));
}

// An accepted result turns into "<ok>", so a reader that wrongly accepts fails with a plain text
// difference, and message() is asked for only when there is an error.
template <class T>
std::string error_of(const platform::Result<T>& r) {
  return r.ok() ? std::string("<ok>") : r.message();
}

TEST(ArgsReaders, MissingKeyAndBytesPayload) {
  const std::string missing = "command tray_set missing required key count";
  // Every reader error is this prefix, naming argument and command, followed by the reason. The
  // prefix comes even when the reason repeats both names, as the missing-key one does.
  const std::string wrap = "invalid args `count` for command `tray_set`: ";
  // Keys must match exactly: "Count" and "count " do not stand in for "count". A payload that is
  // no object at all, even the string "count", is also reported as a missing key and not as a
  // wrong type.
  const Payload payloads[] = {
      Payload::json(nlohmann::json::object()),
      Payload::json({{"Count", 1}, {"count ", 2}}),
      Payload::json(nullptr),
      Payload::json(nlohmann::json::array({1})),
      Payload::json("count"),
  };
  for (const auto& p : payloads) {
    EXPECT_EQ(error_of(args::read_u32("tray_set", "count", p)), wrap + missing);
    EXPECT_EQ(error_of(args::read_bool("tray_set", "count", p)), wrap + missing);
    EXPECT_EQ(error_of(args::read_string("tray_set", "count", p)), wrap + missing);
    EXPECT_EQ(error_of(args::read_value("tray_set", "count", p)), wrap + missing);
  }
  // The two bytes spell an empty JSON object, yet they are not parsed: the reason names the
  // payload kind, not a missing key.
  const auto bytes = Payload::bytes({'{', '}'});
  const std::string bytes_reason =
      "command tray_set expected a value for key count but the IPC call used a bytes payload";
  EXPECT_EQ(error_of(args::read_u32("tray_set", "count", bytes)), wrap + bytes_reason);
  EXPECT_EQ(error_of(args::read_bool("tray_set", "count", bytes)), wrap + bytes_reason);
  EXPECT_EQ(error_of(args::read_string("tray_set", "count", bytes)), wrap + bytes_reason);
  EXPECT_EQ(error_of(args::read_value("tray_set", "count", bytes)), wrap + bytes_reason);
}

TEST(ArgsReaders, U32) {
  struct Case {
    const char* member;
    const char* reason;  // nullptr: accepted
    // Compared only for accepted cases; the zeros in the rejected rows are fillers.
    std::uint32_t value;
  };
  // An integer outside 0 to 4294967295 is an "invalid value"; anything else is an "invalid type".
  // The reader's number kind decides which: 18446744073709551615 still fits 64 unsigned bits and
  // fails on range, while one more becomes floating point and fails on type. For the same reason
  // 3.0 and 1e2 are refused although they are whole numbers.
  const Case cases[] = {
      {"0", nullptr, 0},
      {"7", nullptr, 7},
      {"4294967295", nullptr, 4294967295u},
      {"-1", "invalid value: integer `-1`, expected u32", 0},
      {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u32", 0},
      {"4294967296", "invalid value: integer `4294967296`, expected u32", 0},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected u32", 0},
      {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u32",
       0},
      {"2.5", "invalid type: floating point `2.5`, expected u32", 0},
      {"3.0", "invalid type: floating point `3.0`, expected u32", 0},
      {"1e2", "invalid type: floating point `100.0`, expected u32", 0},
      {"-0", "invalid type: floating point `-0.0`, expected u32", 0},
      {"\"5\"", "invalid type: string \"5\", expected u32", 0},
      {"true", "invalid type: boolean `true`, expected u32", 0},
      {"null", "invalid type: null, expected u32", 0},
      {"[1]", "invalid type: sequence, expected u32", 0},
      {"{}", "invalid type: map, expected u32", 0},
  };
  for (const auto& c : cases) {
    auto r = args::read_u32("set_badge", "count", with_member("count", c.member));
    if (c.reason == nullptr) {
      ASSERT_TRUE(r.ok()) << c.member << ": " << r.message();
      EXPECT_EQ(r.value(), c.value);
    } else {
      EXPECT_EQ(error_of(r),
                std::string("invalid args `count` for command `set_badge`: ") + c.reason)
          << c.member;
    }
  }
  // A negative integer built in code rather than read is judged the same way.
  auto built = args::read_u32("c", "n", Payload::json({{"n", -5}}));
  EXPECT_EQ(error_of(built),
            "invalid args `n` for command `c`: invalid value: integer `-5`, expected u32");
  // The strict reader would store 9 as unsigned; an int64_t gives the signed kind. Both must be
  // accepted when the value is in range.
  auto positive_signed = args::read_u32("c", "n", Payload::json({{"n", std::int64_t{9}}}));
  ASSERT_TRUE(positive_signed.ok());
  EXPECT_EQ(positive_signed.value(), 9u);
}

TEST(ArgsReaders, BoolAndString) {
  struct Case {
    bool want_string;
    const char* member;
    const char* reason;  // nullptr: accepted
  };
  // Nothing is converted: 0, 1 and "true" are no booleans, and 42 is no string. The empty string
  // is a valid string.
  const Case cases[] = {
      {false, "true", nullptr},
      {false, "false", nullptr},
      {false, "0", "invalid type: integer `0`, expected a boolean"},
      {false, "1", "invalid type: integer `1`, expected a boolean"},
      {false, "\"true\"", "invalid type: string \"true\", expected a boolean"},
      {false, "null", "invalid type: null, expected a boolean"},
      {true, "\"https://example.org/a b\"", nullptr},
      {true, "\"\"", nullptr},
      {true, "42", "invalid type: integer `42`, expected a string"},
      {true, "-1.5", "invalid type: floating point `-1.5`, expected a string"},
      {true, "false", "invalid type: boolean `false`, expected a string"},
      {true, "null", "invalid type: null, expected a string"},
      {true, "[\"a\"]", "invalid type: sequence, expected a string"},
      {true, "{\"url\":\"x\"}", "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    auto payload = with_member("k", c.member);
    std::string error;
    if (c.want_string) {
      auto r = args::read_string("open", "k", payload);
      if (r.ok()) {
        // The value is written back as JSON and compared with the source text. This works only for
        // members spelled the way dump() spells them, so a new accepted row must avoid optional
        // escapes such as \/.
        EXPECT_EQ(nlohmann::json(r.value()).dump(), c.member);
      }
      error = error_of(r);
    } else {
      auto r = args::read_bool("open", "k", payload);
      if (r.ok()) {
        // Spelling the value out checks that true and false are not swapped, not merely that the
        // member was accepted.
        EXPECT_EQ(r.value() ? "true" : "false", std::string(c.member));
      }
      error = error_of(r);
    }
    // Both branches leave "<ok>" in error on success, so one comparison serves either reader.
    if (c.reason == nullptr) {
      EXPECT_EQ(error, "<ok>") << c.member;
    } else {
      EXPECT_EQ(error, std::string("invalid args `k` for command `open`: ") + c.reason) << c.member;
    }
  }
}

TEST(ArgsReaders, ValueForRecordReaders) {
  auto payload = with_member("args", R"({"title":"t","body":1.5})");
  auto r = args::read_value("show_notification", "args", payload);
  ASSERT_TRUE(r.ok());
  // Title was given first but body comes out first, because the object keeps its members sorted by
  // name.
  EXPECT_EQ(r->dump(), R"({"body":1.5,"title":"t"})");
  // A record reader reports its own reasons through the same wrapper.
  EXPECT_EQ(args::wrap_arg_error("show_notification", "args",
                                 args::invalid_type(r->at("body"), "a string"))
                .message,
            "invalid args `args` for command `show_notification`: invalid type: floating point "
            "`1.5`, expected a string");
  // The wrapper also takes a reason that is already plain text, for failures that no single JSON
  // value describes, such as an absent field.
  EXPECT_EQ(args::wrap_arg_error("show_notification", "args", "missing field `title`").message,
            "invalid args `args` for command `show_notification`: missing field `title`");
  // invalid_value gives the bare reason; the argument and command are added only by
  // wrap_arg_error.
  EXPECT_EQ(args::invalid_value(nlohmann::json(7), "fewer elements in array"),
            "invalid value: integer `7`, expected fewer elements in array");
  // A null member is present, not missing.
  auto null_member = args::read_value("c", "k", with_member("k", "null"));
  // read_value passes null through as a value, whereas read_bool and read_string refuse it by type
  // in the tables above.
  ASSERT_TRUE(null_member.ok());
  EXPECT_TRUE(null_member->is_null());
}

}  // namespace
