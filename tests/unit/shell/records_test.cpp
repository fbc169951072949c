// Copyright Tolvaro. The notification request readers and the update answer writer.
#include "src/records.h"

#include <gtest/gtest.h>

#include "platform/base/json.h"

namespace tolvaro {
namespace {

using platform::args::Payload;

// Runs a table of JSON call arguments through the parser and the notification reader, and compares
// either the struct read or the complete error text. Two smaller tests cover a bytes payload and
// the JSON written for an update answer. A row's expected value selects the branch: with a value
// the read must succeed, without one it must fail with the prefix plus the row's text. Since
// messages are compared whole, the rows also fix which error wins when the input has several.
struct ReadCase {
  const char* name;
  const char* args_json;  // the whole call arguments
  std::optional<ShowNotificationArgs> expected;
  // Must be set in each row that expects no value, since it is appended to a std::string there and
  // a null pointer would be undefined behaviour.
  const char* error = nullptr;  // text after the argument-message prefix
};

// Stands before every refusal, even those that say the key args is missing, so the rows hold only
// what follows it.
constexpr const char* kPrefix = "invalid args `args` for command `show_notification`: ";

// In the object form, members are read in sorted order and absences are judged last: title 1 with
// body 2 reports the 2, and a numeric sound is reported before the missing body. In the array form
// the order is title, body, icon, sound, and types are checked before the length: five elements
// with a 3 in third place report the 3, while an object in fifth place gives only the length
// error. Null or absent icon and sound read as no value, but an empty string is kept as one.
const ReadCase kCases[] = {
    {"title and empty body", R"({"args":{"title":"T","body":""}})",
     ShowNotificationArgs{"T", "", std::nullopt, std::nullopt}},
    {"icon null, sound text", R"({"args":{"title":"T","body":"B","icon":null,"sound":"ding"}})",
     ShowNotificationArgs{"T", "B", std::nullopt, "ding"}},
    {"empty icon is present", R"({"args":{"title":"T","body":"B","icon":"","sound":""}})",
     ShowNotificationArgs{"T", "B", "", ""}},
    {"other members ignored", R"({"args":{"title":"T","body":"B","x":[1,{}],"y":2}})",
     ShowNotificationArgs{"T", "B", std::nullopt, std::nullopt}},
    {"repeated title keeps the last", R"({"args":{"title":"a","title":"b","body":"B"}})",
     ShowNotificationArgs{"b", "B", std::nullopt, std::nullopt}},
    {"Title is another name", R"({"args":{"Title":"T","body":"B"}})", std::nullopt,
     "missing field `title`"},
    {"empty object", R"({"args":{}})", std::nullopt, "missing field `title`"},
    {"only body", R"({"args":{"body":"B"}})", std::nullopt, "missing field `title`"},
    {"only title", R"({"args":{"title":"T"}})", std::nullopt, "missing field `body`"},
    {"title a number", R"({"args":{"title":5,"body":"B"}})", std::nullopt,
     "invalid type: integer `5`, expected a string"},
    {"body sorts before title", R"({"args":{"title":1,"body":2}})", std::nullopt,
     "invalid type: integer `2`, expected a string"},
    {"wrong value before missing", R"({"args":{"title":"T","sound":7}})", std::nullopt,
     "invalid type: integer `7`, expected a string"},
    {"icon boolean", R"({"args":{"title":"T","body":"B","icon":true}})", std::nullopt,
     "invalid type: boolean `true`, expected a string"},
    {"body float", R"({"args":{"title":"T","body":1.5}})", std::nullopt,
     "invalid type: floating point `1.5`, expected a string"},
    {"body negative", R"({"args":{"title":"T","body":-3}})", std::nullopt,
     "invalid type: integer `-3`, expected a string"},
    {"body array", R"({"args":{"title":"T","body":[]}})", std::nullopt,
     "invalid type: sequence, expected a string"},
    {"body object", R"({"args":{"title":"T","body":{}}})", std::nullopt,
     "invalid type: map, expected a string"},
    {"title null", R"({"args":{"title":null,"body":"B"}})", std::nullopt,
     "invalid type: null, expected a string"},
    {"array of two", R"({"args":["T","B"]})",
     ShowNotificationArgs{"T", "B", std::nullopt, std::nullopt}},
    {"array of three, null icon", R"({"args":["T","B",null]})",
     ShowNotificationArgs{"T", "B", std::nullopt, std::nullopt}},
    {"array of four", R"({"args":["T","B",null,"s"]})",
     ShowNotificationArgs{"T", "B", std::nullopt, "s"}},
    {"empty array", R"({"args":[]})", std::nullopt,
     "invalid length 0, expected struct ShowNotificationArgs with 4 elements"},
    {"array of one string", R"({"args":["T"]})", std::nullopt,
     "invalid length 1, expected struct ShowNotificationArgs with 4 elements"},
    {"array of one number", R"({"args":[5]})", std::nullopt,
     "invalid type: integer `5`, expected a string"},
    {"array of five", R"({"args":["a","b","c","d","e"]})", std::nullopt,
     "invalid length 5, expected fewer elements in array"},
    {"array of five, bad third", R"({"args":["a","b",3,"d","e"]})", std::nullopt,
     "invalid type: integer `3`, expected a string"},
    {"fifth element never read", R"({"args":["a","b","c","d",{}]})", std::nullopt,
     "invalid length 5, expected fewer elements in array"},
    {"args null", R"({"args":null})", std::nullopt,
     "invalid type: null, expected struct ShowNotificationArgs"},
    {"args string", R"({"args":"hi \"x\""})", std::nullopt,
     "invalid type: string \"hi \\\"x\\\"\", expected struct ShowNotificationArgs"},
    {"args number", R"({"args":2})", std::nullopt,
     "invalid type: integer `2`, expected struct ShowNotificationArgs"},
    {"no args", R"({"title":"T"})", std::nullopt,
     "command show_notification missing required key args"},
    {"arguments not an object", R"([1,2])", std::nullopt,
     "command show_notification missing required key args"},
};

TEST(ShowNotificationArgs, ReadsBothFormsWithExactMessages) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto parsed = platform::json::parse(c.args_json);
    // Separates a mistyped row from a refusal by the reader. A failed ASSERT leaves the test, so
    // the later rows do not run.
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    auto read = read_show_notification_args("show_notification", Payload::json(*parsed));
    if (c.expected) {
      // Has to stop the test on failure, because the next line dereferences the result.
      ASSERT_TRUE(read.ok()) << read.message();
      EXPECT_EQ(*read, *c.expected);
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.message(), std::string(kPrefix) + c.error);
    }
  }
}

TEST(ShowNotificationArgs, BytesPayloadIsRefusedWithTheChannelText) {
  // The refusal concerns the kind of payload: its text mentions nothing of the three bytes.
  auto read = read_show_notification_args("show_notification", Payload::bytes({1, 2, 3}));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.message(),
            std::string(kPrefix) +
                "command show_notification expected a value for key args but the IPC call used "
                "a bytes payload");
}

TEST(UpdateInfo, WritesAllThreeMembersInOrder) {
  // Absent values are written as null and not left out, so a reader of the answer finds all three
  // keys every time.
  EXPECT_EQ(write_update_info({}), R"({"available":false,"version":null,"notes":null})");
  EXPECT_EQ(write_update_info({true, "1.1.0", std::nullopt}),
            R"({"available":true,"version":"1.1.0","notes":null})");
  EXPECT_EQ(write_update_info({true, "1.0.3+1", "say \"hi\"\nnext\tstep — ünï"}),
            "{\"available\":true,\"version\":\"1.0.3+1\",\"notes\":\"say \\\"hi\\\"\\nnext\\tstep "
            "— ünï\"}");
  EXPECT_EQ(write_update_info({true, "2.0.0", std::string("\x01", 1)}),
            R"({"available":true,"version":"2.0.0","notes":"\u0001"})");
}

}  // namespace
}  // namespace tolvaro
