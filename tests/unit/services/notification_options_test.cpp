// Copyright Tolvaro. The records of the notification service's page commands, read with the
// channel's argument texts.
#include <gtest/gtest.h>

#include "platform/base/args.h"
#include "platform/notification/options.h"

namespace {

using namespace platform::notification;

TEST(NotifyOptions, ReadsTheRecordWithTheChannelsTexts) {
  using platform::args::Payload;
  // Comes before each error below, even the one about a missing options key.
  const std::string prefix = "invalid args `options` for command `notify`: ";
  struct Case {
    const char* json;
    const char* error;  // nullptr: reads
  };
  // Null counts as absent for body, icon and sound but is a type error for the title, and the
  // unknown "extra" is ignored. The case with two wrong members reports the sequence in sound and
  // not the boolean in title, as members are visited in name order.
  const Case cases[] = {
      {R"({"options":{"title":"t"}})", nullptr},
      {R"({"options":{"title":"t","body":null,"icon":null,"sound":null,"extra":5}})", nullptr},
      {R"({"options":{}})", "missing field `title`"},
      {R"({"options":{"title":null}})", "invalid type: null, expected a string"},
      {R"({"options":{"title":"t","body":5}})", "invalid type: integer `5`, expected a string"},
      {R"({"options":{"title":true,"sound":[]}})", "invalid type: sequence, expected a string"},
      {R"({"options":"t"})", "invalid type: string \"t\", expected struct NotificationOptions"},
      {R"({})", "command notify missing required key options"},
  };
  for (const auto& c : cases) {
    auto read = read_notify_options("notify", Payload::json(nlohmann::json::parse(c.json)));
    if (c.error == nullptr) {
      EXPECT_TRUE(read.ok()) << c.json << ": " << read.message();
    } else {
      ASSERT_FALSE(read.ok()) << c.json;
      EXPECT_EQ(read.message(), prefix + c.error) << c.json;
    }
  }
  // Four distinct values, so that a text stored under the wrong field would be noticed.
  auto full = read_notify_options(
      "notify", Payload::json(nlohmann::json::parse(
                    R"({"options":{"title":"T","body":"B","icon":"I","sound":"S"}})")));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->title(), "T");
  EXPECT_EQ(full->body(), "B");
  EXPECT_EQ(full->icon(), "I");
  EXPECT_EQ(full->sound(), "S");
  // A bytes payload has no keys to look options up in, so it gets an error text of its own, behind
  // the same prefix.
  auto bytes = read_notify_options("notify", Payload::bytes({1, 2}));
  EXPECT_EQ(bytes.message(),
            prefix +
                "command notify expected a value for key options but the IPC call used a "
                "bytes payload");
}

TEST(NotifyOptions, TheNewMembersAreRead) {
  using platform::args::Payload;
  // The negative id shows that the field is signed. 1700000000000 needs more than 32 bits, so the
  // time has to be held in a wider type, and a null interval reads as no interval.
  auto read = read_notify_options(
      "notify", Payload::json(nlohmann::json::parse(
                    R"({"options":{"title":"T","id":-3,"channelId":"c","actionTypeId":"a",)"
                    R"("schedule":{"at":1700000000000,"interval":null}}})")));
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read->id, -3);
  EXPECT_EQ(read->channel_id, "c");
  EXPECT_EQ(read->action_type_id, "a");
  EXPECT_EQ(read->schedule, (Schedule{1700000000000, std::nullopt}));
  // The first member of a wrong type in name order is reported: "actionTypeId" before "title".
  auto both = read_notify_options(
      "notify",
      Payload::json(nlohmann::json::parse(R"({"options":{"title":1,"actionTypeId":2}})")));
  EXPECT_EQ(both.message(),
            "invalid args `options` for command `notify`: invalid type: integer `2`, expected a "
            "string");
}

}  // namespace
