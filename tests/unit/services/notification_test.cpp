// Copyright Tolvaro. Notifications: the Notify call as a private notification server records it,
// and the "notify" options reader.
#include <gtest/gtest.h>

#include <map>

#include "bus_support.h"
#include "platform/base/args.h"
#include "platform/base/self_exe.h"
#include "platform/notification/notifier.h"
#include "platform/notification/options.h"

namespace {

using namespace platform::notification;
using test_support::PrivateBus;

// One recorded Notify call, as the mock server saw its arguments.
struct Recorded {
  std::string app_name;
  // The defaults 99 here and for the actions, and 0 for the timeout, differ from what the tests
  // expect (0, 0 and -1), so a record that was never filled cannot pass for a correct call.
  guint32 replaces_id = 99;
  std::string app_icon;
  std::string summary;
  std::string body;
  size_t actions = 99;
  // Hint values that are not strings are kept as a fixed marker text, so that an unexpected hint
  // still shows up in a comparison.
  std::map<std::string, std::string> hints;
  gint32 expire_timeout = 0;
};

// One private bus and one mock server serve the whole suite. Each test opens a client connection
// of its own, which it uses to question the mock, and clears the mock's log first. The
// notifications themselves go out through display, which is given the bus address.
class NotificationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = new PrivateBus();
    // Loads python-dbusmock's notification_daemon template. release() hands the process object to
    // the static pointer, which TearDownTestSuite deletes.
    mock_ = test_support::start_mock(*bus_, {"-t", "notification_daemon"}).release();
  }
  static void TearDownTestSuite() {
    // The mock is connected to the bus, so it goes before the bus does.
    delete mock_;
    delete bus_;
  }
  void SetUp() override {
    ASSERT_TRUE(bus_->ok()) << "dbus-daemon did not start";
    // The mock is a separate process and needs time to claim its name; a call made before that
    // would find nobody to answer it.
    ASSERT_TRUE(bus_->wait_for_name("org.freedesktop.Notifications")) << "no mock server";
    client_ = test_support::connect(bus_->address());
    ASSERT_TRUE(client_);
    mock_call("ClearCalls", nullptr);
  }

  // Calls the mock's control interface, which sits on the same object that receives Notify.
  platform::GVariantPtr mock_call(const char* method, GVariant* args) {
    return test_support::call(client_.get(), "org.freedesktop.Notifications",
                              "/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock", method,
                              args);
  }

  // The reply holds an array with one entry per call, and child 1 of an entry is the array of that
  // call's arguments. A failed query gives an empty list, just as if nothing had been recorded.
  std::vector<Recorded> recorded() {
    std::vector<Recorded> out;
    auto reply = mock_call("GetMethodCalls", g_variant_new("(s)", "Notify"));
    if (!reply) return out;
    platform::GVariantPtr calls(g_variant_get_child_value(reply.get(), 0));
    for (gsize i = 0; i < g_variant_n_children(calls.get()); ++i) {
      platform::GVariantPtr entry(g_variant_get_child_value(calls.get(), i));
      platform::GVariantPtr args(g_variant_get_child_value(entry.get(), 1));
      // Each argument is boxed in a variant of its own, so two steps are needed to reach the
      // value. The strings below are copied into the record within the same statement, before the
      // temporary that holds them is released.
      const auto arg = [&](gsize n) {
        platform::GVariantPtr boxed(g_variant_get_child_value(args.get(), n));
        return platform::GVariantPtr(g_variant_get_variant(boxed.get()));
      };
      Recorded r;
      r.app_name = g_variant_get_string(arg(0).get(), nullptr);
      r.replaces_id = g_variant_get_uint32(arg(1).get());
      r.app_icon = g_variant_get_string(arg(2).get(), nullptr);
      r.summary = g_variant_get_string(arg(3).get(), nullptr);
      r.body = g_variant_get_string(arg(4).get(), nullptr);
      r.actions = g_variant_n_children(arg(5).get());
      auto hints = arg(6);
      for (gsize h = 0; h < g_variant_n_children(hints.get()); ++h) {
        const char* key = nullptr;
        GVariant* value = nullptr;
        // "&s" lends a key that stays inside `hints`, while "v" returns a new reference, which
        // `owned` releases at the end of each round.
        g_variant_get_child(hints.get(), h, "{&sv}", &key, &value);
        platform::GVariantPtr owned(value);
        r.hints[key] = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                           ? g_variant_get_string(value, nullptr)
                           : "<not a string>";
      }
      r.expire_timeout = g_variant_get_int32(arg(7).get());
      out.push_back(r);
    }
    return out;
  }

  // Displays the request as `app_name` and answers the one Notify call the daemon saw.
  Recorded displayed_once(const Request& request, const std::string& app_name) {
    auto shown = display(notify_args(request, app_name), bus_->address());
    EXPECT_TRUE(shown.ok()) << shown.message();
    auto calls = recorded();
    // A fatal assertion cannot be used in a function that returns a value, so the check goes on
    // after a failure and the next line guards against an empty list.
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? Recorded{} : calls[0];
  }

  static PrivateBus* bus_;
  static test_support::Child* mock_;
  platform::GObjectPtr<GDBusConnection> client_;
};

PrivateBus* NotificationTest::bus_ = nullptr;
test_support::Child* NotificationTest::mock_ = nullptr;

TEST_F(NotificationTest, NotifyCarriesEveryArgument) {
  Request request;
  request.title("Call from Ana").body("Tap to answer").icon("call-start").sound("ring");
  const Recorded c = displayed_once(request, "unit_services");
  EXPECT_EQ(c.app_name, "unit_services");
  // In the Notify call, 0 means that no earlier notification is replaced, and the timeout of -1
  // below leaves the expiry to the server.
  EXPECT_EQ(c.replaces_id, 0u);
  EXPECT_EQ(c.app_icon, "call-start");
  EXPECT_EQ(c.summary, "Call from Ana");
  EXPECT_EQ(c.body, "Tap to answer");
  EXPECT_EQ(c.actions, 0u);
  EXPECT_EQ(c.hints, (std::map<std::string, std::string>{{"sound-name", "ring"}}));
  EXPECT_EQ(c.expire_timeout, -1);
}

TEST_F(NotificationTest, IconFallsBackToTheExecutableAndHintsStayEmptyWithoutSound) {
  std::string exe = executable_file_name();
  EXPECT_EQ(exe, platform::file_name_of(platform::read_link_target().value()));
  Request request;
  request.title("t").body("b");
  const Recorded c = displayed_once(request, exe);
  EXPECT_EQ(c.app_name, exe);
  EXPECT_EQ(c.app_icon, exe);
  EXPECT_TRUE(c.hints.empty());
}

TEST_F(NotificationTest, EmptyIconAndSoundAreValuesNotAbsence) {
  Request request;
  // Setting an empty text differs from not setting it: the icon does not fall back to the
  // executable's name, and the sound still produces its hint.
  request.title("").body("").icon("").sound("");
  const Recorded c = displayed_once(request, "app");
  EXPECT_EQ(c.app_icon, "");
  EXPECT_EQ(c.hints, (std::map<std::string, std::string>{{"sound-name", ""}}));
}

TEST_F(NotificationTest, ShowStartsTheDisplayAsATaskAndEachCallIsANewNotification) {
  std::vector<std::function<void()>> tasks;
  // This task starter only stores the tasks, which lets the test look at the mock's log between
  // show and the display itself.
  Notifier notifier(
      "app", [&](std::function<void()> task) { tasks.push_back(std::move(task)); },
      bus_->address());
  ASSERT_TRUE(notifier.show(Request().title("one").body("1")).ok());
  ASSERT_TRUE(notifier.show(Request().title("two").body("2")).ok());
  EXPECT_TRUE(recorded().empty()) << "show must not display inline";
  ASSERT_EQ(tasks.size(), 2u);
  // The tasks run here one after the other, so the mock records "one" before "two".
  for (auto& task : tasks) task();
  auto calls = recorded();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].summary, "one");
  EXPECT_EQ(calls[1].summary, "two");
  EXPECT_EQ(calls[1].replaces_id, 0u);
}

TEST(NotificationWithoutServer, FailuresStayInsideTheDisplay) {
  PrivateBus empty_bus;  // a bus on which nobody serves notifications
  ASSERT_TRUE(empty_bus.ok());
  // Two different failures: no socket exists at this path, so connecting fails, while the empty
  // bus accepts the connection but has no owner for the notification name.
  const std::string no_bus = "unix:path=/nonexistent/bus-socket";
  auto args = notify_args(Request().title("t").body("b"), "app");
  EXPECT_FALSE(display(args, no_bus).ok());
  EXPECT_FALSE(display(args, empty_bus.address()).ok());
  for (const std::string& address : {no_bus, empty_bus.address()}) {
    // The task runs inline, so the display has already failed by the time show returns, and show
    // must still report success.
    Notifier notifier(
        "app", [](std::function<void()> task) { task(); }, address);
    EXPECT_TRUE(notifier.show(Request().title("t").body("b")).ok()) << address;
  }
}

TEST(NotifyOptions, ReadsTheRecordWithTheChannelsTexts) {
  using platform::args::Payload;
  const std::string prefix = "invalid args `options` for command `notify`: ";
  struct Case {
    const char* json;
    const char* error;  // nullptr: reads
  };
  // For the optional fields null counts as absent, while a null title is a type error and a
  // missing one has its own text. Unknown keys are ignored. Where title and sound are both wrong,
  // the error is about the sound: nlohmann::json keeps object keys sorted, so sound comes before
  // title whatever the order in the text.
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
  auto full = read_notify_options(
      "notify", Payload::json(nlohmann::json::parse(
                    R"({"options":{"title":"T","body":"B","icon":"I","sound":"S"}})")));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->title(), "T");
  EXPECT_EQ(full->body(), "B");
  EXPECT_EQ(full->icon(), "I");
  EXPECT_EQ(full->sound(), "S");
  // A bytes payload has no named keys to look up, so reading `options` fails with a text that
  // names the kind of payload.
  auto bytes = read_notify_options("notify", Payload::bytes({1, 2}));
  EXPECT_EQ(bytes.message(),
            prefix +
                "command notify expected a value for key options but the IPC call used a "
                "bytes payload");
}

}  // namespace
