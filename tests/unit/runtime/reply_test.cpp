// Copyright Tolvaro. The one-time reply and the pure parts of the command channel.
#include <gtest/gtest.h>

#include <vector>

#include "platform/channel/channel.h"
#include "platform/ipc/call.h"
#include "platform/process/process.h"
#include "platform/single_instance/single_instance.h"

namespace platform {
namespace {

// One call of a reply's callback: the success flag and the answer as JSON text. Comparing whole
// vectors of these catches an extra or missing answer as well as a wrong one.
struct Answer {
  bool ok;
  std::string json;
  bool operator==(const Answer&) const = default;
};

// The callback keeps a reference to `out`, so the vector must outlive the reply: one dropped
// unanswered still writes to it while being destroyed.
ipc::Reply recording(std::vector<Answer>& out) {
  return ipc::Reply([&out](bool ok, std::string json) { out.push_back({ok, std::move(json)}); });
}

TEST(Reply, AnswersExactlyOnce) {
  std::vector<Answer> out;
  {
    auto reply = recording(out);
    reply.resolve({{"a", 1}});
    reply.resolve(2);
    reply.reject("late");
    EXPECT_TRUE(reply.answered());
  }
  // Checked after the block, so a rejection sent by the destructor would show up as a second
  // entry.
  EXPECT_EQ(out, (std::vector<Answer>{{true, "{\"a\":1}"}}));
}

TEST(Reply, ADroppedReplyRejectsOnceAndAMovedOneNever) {
  std::vector<Answer> out;
  {
    auto reply = recording(out);
    ipc::Reply moved = std::move(reply);
    EXPECT_TRUE(reply.answered());  // the moved-from reply holds nothing
    EXPECT_FALSE(moved.answered());
  }
  EXPECT_EQ(out, (std::vector<Answer>{{false, "\"call dropped without an answer\""}}));
  out.clear();
  {
    auto first = recording(out);
    // After the move `first` holds the callback that writes here, yet it is destroyed later than
    // this vector. The reject below answers it in time, leaving its destructor nothing to send.
    std::vector<Answer> second_out;
    auto second = recording(second_out);
    first = std::move(second);  // the reply it held is dropped unanswered
    EXPECT_EQ(out.size(), 1u);
    first.reject(nlohmann::json("no"));
    EXPECT_EQ(second_out, (std::vector<Answer>{{false, "\"no\""}}));
  }
  EXPECT_EQ(out.size(), 1u);
}

TEST(Channel, SplitsPluginKeysAtTheFirstBar) {
  struct Case {
    std::string key;
    std::optional<std::pair<std::string, std::string>> want;
  };
  // A missing bar gives an empty command and an empty service is kept; nullopt is for keys without
  // the exact lower-case prefix.
  const std::vector<Case> cases = {
      {"plugin:opener|open_url", {{"opener", "open_url"}}},
      {"plugin:event|emit|extra", {{"event", "emit|extra"}}},
      {"plugin:window", {{"window", ""}}},
      {"plugin:|x", {{"", "x"}}},
      {"quit_app", std::nullopt},
      {"Plugin:opener|open_url", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = channel::split_plugin_key(c.key);
    // Must stop the test on a mismatch, since `c.want` is dereferenced below whenever `got` has a
    // value.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.key;
    if (got) {
      EXPECT_EQ(got->service, c.want->first) << c.key;
      EXPECT_EQ(got->command, c.want->second) << c.key;
    }
  }
}

TEST(Channel, PercentDecoding) {
  EXPECT_EQ(channel::percent_decode("plugin%3Aevent%7Clisten"), "plugin:event|listen");
  EXPECT_EQ(channel::percent_decode("a%2fb%2F"), "a/b/");
  // Malformed or cut-off escapes stay as they are.
  EXPECT_EQ(channel::percent_decode("bad%zz%4"), "bad%zz%4");
  EXPECT_EQ(channel::percent_decode("%E2%82%AC"), "\xE2\x82\xAC");
}

TEST(ProcessControl, ReadsSigned32BitCodes) {
  auto payload = [](nlohmann::json v) { return args::Payload::json({{"code", v}}); };
  EXPECT_EQ(*process::read_i32("exit", "code", payload(-5)), -5);
  EXPECT_EQ(*process::read_i32("exit", "code", payload(2147483647)), 2147483647);
  // One past the largest i32: refused, not wrapped to -2147483648.
  EXPECT_EQ(process::read_i32("exit", "code", payload(2147483648LL)).message(),
            "invalid args `code` for command `exit`: invalid value: integer `2147483648`, "
            "expected i32");
  EXPECT_EQ(process::read_i32("exit", "code", payload(1.5)).message(),
            "invalid args `code` for command `exit`: invalid type: floating point `1.5`, "
            "expected i32");
  EXPECT_EQ(process::read_i32("exit", "code", args::Payload::json({})).message(),
            "invalid args `code` for command `exit`: command exit missing required key code");
}

TEST(SingleInstance, NamesFollowTheIdentifier) {
  EXPECT_EQ(single_instance::bus_name("com.example.my-app"), "com.example.my-app.SingleInstance");
  // D-Bus path elements allow no hyphen, so `my-app` becomes `my_app` here, while the bus name
  // keeps it.
  EXPECT_EQ(single_instance::object_path("com.example.my-app"),
            "/com/example/my_app/SingleInstance");
}

}  // namespace
}  // namespace platform
