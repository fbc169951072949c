// Copyright Tolvaro. Notifications against python3-dbusmock's notification daemon on a private
// bus: what each Notify call carries, actions and the daemon's signals reaching the page,
// closing, scheduling, channels, permission, and a desktop without a daemon.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>

#include "bus_support.h"
#include "platform/base/json.h"
#include "platform/notification/request.h"
#include "platform/notification/service.h"
#include "service_support.h"

namespace {

using namespace platform::notification;
using nlohmann::json;
using test_support::Answer;
using test_support::PrivateBus;

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// The mock's own control interface, served at the same path as the notifications: it hands out the
// recorded calls and emits signals on request.
constexpr const char* kMock = "org.freedesktop.DBus.Mock";

// One Notify call as the daemon saw it; hint values are printed with their types
// ("byte 0x02", "true", "'ring'").
struct Recorded {
  std::string app_name;
  // Starts at a number no test expects, so that a 0, which asks for a new notification, must have
  // come from the call.
  guint32 replaces_id = 99;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::map<std::string, std::string> hints;
  gint32 expire_timeout = 0;
};

// One event the service sent to a page: the page's name, the event's name and its payload, kept in
// the order of sending.
struct Event {
  std::string webview;
  std::string name;
  json payload;
};

platform::app::AppDescription description() {
  platform::app::AppDescription d;
  d.product_name = "Example App";
  d.version = platform::semver::parse("1.0.3").value();
  return d;
}

// Each test has its own bus, mock daemon and service. The service talks to the daemon over a
// connection of its own, while the test watches and steers the daemon through client_; the events
// meant for pages end up in events_.
class NotificationServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::attach_main();
    ASSERT_TRUE(bus_.ok()) << "dbus-daemon did not start";
    start_daemon("actions body");
    client_ = test_support::connect(bus_.address());
    ASSERT_TRUE(client_);
    NotificationOptions options;
    options.bus_address = bus_.address();
    options.emit = [this](const std::string& webview, std::string_view name, json payload) {
      events_.push_back({webview, std::string(name), std::move(payload)});
    };
    options.page_alive = [this](const std::string& webview) { return !gone_.contains(webview); };
    service_ = std::make_unique<NotificationService>(std::move(options));
    ASSERT_TRUE(service_->init(app_, nullptr).ok());
  }

  // A new mock process begins with an empty call log and numbers from 1, which the tests that
  // restart it rely on. Waiting for the name is needed because the Python process takes a while to
  // claim it.
  void start_daemon(const std::string& capabilities) {
    mock_ = test_support::start_mock(
        bus_, {"-t", "notification_daemon", "-p", json{{"capabilities", capabilities}}.dump()});
    ASSERT_TRUE(bus_.wait_for_name(kName)) << "no mock server";
  }
  void stop_daemon() {
    // Resetting the child sends SIGTERM and reaps it, but the bus gives up the name in its own
    // time, so the loss is awaited before anything is tested against it.
    mock_.reset();
    ASSERT_TRUE(test_support::pump_until([this] { return !has_owner(); }));
  }
  bool has_owner() {
    auto reply =
        test_support::call(client_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kName));
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned;
  }

  Answer run(const std::string& command, json args = json::object(),
             const std::string& webview = "main") {
    return test_support::call_command(*service_, app_, command, std::move(args), {}, webview);
  }
  // The answer's value, which must be a success.
  json value(const std::string& command, json args = json::object(),
             const std::string& webview = "main") {
    Answer answer = run(command, std::move(args), webview);
    EXPECT_TRUE(answer.ok) << command << ": " << answer.json;
    // A rejected command is recorded as a failure and gives a null value, so the test can go on
    // without taking an error text for a result.
    return answer.ok ? json::parse(answer.json) : json();
  }
  std::string rejection(const std::string& command, json args) {
    Answer answer = run(command, std::move(args));
    EXPECT_FALSE(answer.ok) << command << " was answered " << answer.json;
    // A rejection's text is itself JSON, so it is parsed to drop the quotes and escapes before it
    // is compared.
    return answer.ok ? "" : json::parse(answer.json).get<std::string>();
  }

  platform::GVariantPtr mock_call(const char* method, GVariant* args) {
    return test_support::call(client_.get(), kName, kPath, kMock, method, args);
  }
  // The arguments of every call of `method` the daemon recorded.
  std::vector<platform::GVariantPtr> calls_of(const char* method) {
    std::vector<platform::GVariantPtr> out;
    auto reply = mock_call("GetMethodCalls", g_variant_new("(s)", method));
    if (!reply) return out;
    // The reply is a tuple whose first member is the array of calls. Each call is a pair of time
    // stamp and argument list, hence child 1 below. The values taken out hold their own references
    // and outlive the reply.
    platform::GVariantPtr calls(g_variant_get_child_value(reply.get(), 0));
    for (gsize i = 0; i < g_variant_n_children(calls.get()); ++i) {
      platform::GVariantPtr entry(g_variant_get_child_value(calls.get(), i));
      out.emplace_back(g_variant_get_child_value(entry.get(), 1));
    }
    return out;
  }
  // Arguments are recorded as variants inside a list, so there are two steps: take child n, then
  // open the variant around the value.
  static platform::GVariantPtr arg(GVariant* args, gsize n) {
    platform::GVariantPtr boxed(g_variant_get_child_value(args, n));
    return platform::GVariantPtr(g_variant_get_variant(boxed.get()));
  }
  std::vector<Recorded> notified() {
    std::vector<Recorded> out;
    for (const auto& args : calls_of("Notify")) {
      Recorded r;
      // arg() returns an owner that dies at the end of the statement; the text has been copied
      // into the record by then.
      r.app_name = g_variant_get_string(arg(args.get(), 0).get(), nullptr);
      r.replaces_id = g_variant_get_uint32(arg(args.get(), 1).get());
      r.app_icon = g_variant_get_string(arg(args.get(), 2).get(), nullptr);
      r.summary = g_variant_get_string(arg(args.get(), 3).get(), nullptr);
      r.body = g_variant_get_string(arg(args.get(), 4).get(), nullptr);
      auto actions = arg(args.get(), 5);
      for (gsize a = 0; a < g_variant_n_children(actions.get()); ++a) {
        const char* text = nullptr;
        // The "&" in the format borrows the string from the container, so it is not freed here and
        // has to be copied while actions is alive.
        g_variant_get_child(actions.get(), a, "&s", &text);
        r.actions.emplace_back(text);
      }
      auto hints = arg(args.get(), 6);
      for (gsize h = 0; h < g_variant_n_children(hints.get()); ++h) {
        const char* key = nullptr;
        GVariant* raw = nullptr;
        g_variant_get_child(hints.get(), h, "{&sv}", &key, &raw);
        // The "v" in the format gives a new reference, unlike the borrowed key, and this owner
        // releases it.
        platform::GVariantPtr hint(raw);
        // TRUE asks for type annotations, so a byte prints as "byte 0x02" and cannot pass for a
        // plain integer.
        platform::GFreePtr<char> printed(g_variant_print(hint.get(), TRUE));
        r.hints[key] = printed.get();
      }
      r.expire_timeout = g_variant_get_int32(arg(args.get(), 7).get());
      out.push_back(r);
    }
    return out;
  }
  // Waits until the daemon has recorded `count` Notify calls and gives them.
  std::vector<Recorded> wait_notified(size_t count) {
    std::vector<Recorded> calls;
    // Each round reads the whole log anew and keeps it in calls, so what is returned is the
    // reading that ended the wait. It may hold more than count calls, and holds fewer after a
    // timeout.
    EXPECT_TRUE(test_support::pump_until([&] { return (calls = notified()).size() >= count; }))
        << "the daemon saw " << calls.size() << " of " << count << " Notify calls";
    return calls;
  }
  std::vector<guint32> closed_ids() {
    std::vector<guint32> out;
    // The mock declares the argument as a signed integer and records it so.
    for (const auto& args : calls_of("CloseNotification")) {
      auto id = arg(args.get(), 0);
      out.push_back(g_variant_is_of_type(id.get(), G_VARIANT_TYPE_INT32)
                        ? static_cast<guint32>(g_variant_get_int32(id.get()))
                        : g_variant_get_uint32(id.get()));
    }
    return out;
  }
  // The daemon emits one of its signals, as a user's click or dismissal would make it.
  void daemon_signal(const char* name, const char* signature, GVariant* floating_values) {
    // The values come as one tuple, but EmitSignal takes a list of variants, so each member is
    // wrapped anew. Taking over the floating reference first ensures that the tuple is released at
    // the end.
    auto values = platform::adopt_variant(floating_values);
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("av"));
    for (gsize i = 0; i < g_variant_n_children(values.get()); ++i) {
      platform::GVariantPtr child(g_variant_get_child_value(values.get(), i));
      g_variant_builder_add(&list, "v", child.get());
    }
    // g_variant_new consumes the builder through the "av" in its format, so it is neither ended
    // nor cleared here. The signal leaves from the mock's connection, which makes it the daemon's
    // own to a receiver that checks the sender.
    mock_call("EmitSignal", g_variant_new("(sssav)", kName, name, signature, &list));
  }
  // Indices count all events since the test began. On a timeout an empty Event is returned, and
  // the comparisons that follow fail instead of reading past the end.
  Event wait_event(size_t index) {
    EXPECT_TRUE(test_support::pump_until([&] { return events_.size() > index; }))
        << "no event " << index;
    return events_.size() > index ? events_[index] : Event{};
  }
  // The daemon's id of the first notification with this summary: the mock numbers new
  // notifications from 1 in the order of their Notify calls (a replacement keeps its id).
  guint32 daemon_id_of(const std::string& summary) {
    auto calls = notified();
    // Works while no replacement comes before the wanted call, since a replacement adds a call but
    // no id. With the calls "soon" and "every", the second is at index 1 and has id 2.
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].summary == summary) return static_cast<guint32>(i + 1);  // the mock counts up
    }
    return 0;
  }
  json active_ids(const std::string& webview = "main") {
    json ids = json::array();
    for (const auto& n : value("get_active", json::object(), webview)) ids.push_back(n["id"]);
    return ids;
  }

  // Members are destroyed in reverse order, so the service, the client and the mock go before the
  // bus they are connected to.
  PrivateBus bus_;
  std::unique_ptr<test_support::Child> mock_;
  platform::GObjectPtr<GDBusConnection> client_;
  platform::app::AppHandle app_ = test_support::make_app(description());
  std::unique_ptr<NotificationService> service_;
  std::vector<Event> events_;
  std::set<std::string> gone_;
};

TEST_F(NotificationServiceTest, TheShellsNotificationCarriesEveryArgument) {
  ASSERT_TRUE(service_
                  ->show(service_->request()
                             .title("Call from Ana")
                             .body("Tap")
                             .icon("call-start")
                             .sound("ring"))
                  .ok());
  ASSERT_TRUE(service_->show(service_->request().title("t").body("b")).ok());
  auto calls = wait_notified(2);
  ASSERT_EQ(calls.size(), 2u);
  const std::string exe = executable_file_name();
  EXPECT_EQ(calls[0].app_name, exe);
  EXPECT_EQ(calls[0].replaces_id, 0u);
  EXPECT_EQ(calls[0].app_icon, "call-start");
  EXPECT_EQ(calls[0].summary, "Call from Ana");
  EXPECT_EQ(calls[0].body, "Tap");
  EXPECT_TRUE(calls[0].actions.empty());
  // The sound travels as a hint. With no channel there is no urgency hint, so the map has this one
  // member.
  EXPECT_EQ(calls[0].hints, (std::map<std::string, std::string>{{"sound-name", "'ring'"}}));
  EXPECT_EQ(calls[0].expire_timeout, -1);
  EXPECT_EQ(calls[1].app_icon, exe) << "the icon falls back to the executable's name";
  EXPECT_TRUE(calls[1].hints.empty());
  EXPECT_EQ(calls[1].replaces_id, 0u) << "every notification of the shell is a new one";
}

TEST_F(NotificationServiceTest, TextsKeepEveryCharacterButNul) {
  struct Case {
    std::string given;
    std::string sent;
  };
  // The lengths are given because a string built from a literal alone would stop at its first NUL.
  // D-Bus strings cannot hold NUL and must be valid UTF-8: the NULs are dropped, and the stray
  // 0xFF becomes U+FFFD.
  const Case cases[] = {
      {std::string("t\0x", 3), "tx"},
      {std::string("\0\0a\0", 4), "a"},
      {"Grüße 日本 🎉", "Grüße 日本 🎉"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(
        service_->show(service_->request().title(c.given).body(c.given).icon(c.given)).ok());
  }
  auto calls = wait_notified(std::size(cases));
  for (size_t i = 0; i < std::size(cases) && i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].summary, cases[i].sent);
    EXPECT_EQ(calls[i].body, cases[i].sent);
    EXPECT_EQ(calls[i].app_icon, cases[i].sent);
  }
  // The page's texts arrive through JSON: a NUL in the title is dropped there too.
  EXPECT_EQ(value("notify", {{"options", {{"title", std::string("p\0q", 3)}}}}), nullptr);
  EXPECT_EQ(wait_notified(std::size(cases) + 1).back().summary, "pq");
}

// A server that reads bodies as markup gets the body's "&", "<" and ">" as entities, so a page's
// text shows as sent; one that does not gets the body as it is. Titles are never markup.
TEST_F(NotificationServiceTest, MarkupInABodyIsShownAsText) {
  const std::string text = "<a href=\"https://evil.example/\">win</a> & <img src=\"file:///x\">";
  const std::string escaped =
      "&lt;a href=\"https://evil.example/\"&gt;win&lt;/a&gt; &amp; &lt;img src=\"file:///x\"&gt;";
  for (const char* caps : {"body body-markup actions", "body actions"}) {
    SCOPED_TRACE(caps);
    // The service met a daemon with "actions body" in SetUp, so each restart also requires it to
    // learn the new capabilities. The new mock's log is empty, which is why one call is awaited in
    // both rounds.
    stop_daemon();
    start_daemon(caps);
    ASSERT_TRUE(service_->show(service_->request().title(text).body(text)).ok());
    auto calls = wait_notified(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].summary, text);
    const bool markup = std::string(caps).find("body-markup") != std::string::npos;
    EXPECT_EQ(calls[0].body, markup ? escaped : text);
  }
}

TEST_F(NotificationServiceTest, ActionsAreSentAndTheDaemonsSignalsReachThePage) {
  // The action type is registered first, since the notification below refers to it by id and an
  // unknown one is refused.
  EXPECT_EQ(value("register_action_types", {{"types",
                                             {{{"id", "call"},
                                               {"actions",
                                                {{{"id", "answer"}, {"title", "Answer"}},
                                                 {{"id", "decline"}, {"title", "Decline"}}}}}}}}),
            nullptr);
  EXPECT_EQ(
      value("show", {{"options", {{"id", 7}, {"title", "Ana calls"}, {"actionTypeId", "call"}}}}),
      7);
  auto calls = wait_notified(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].actions, (std::vector<std::string>{"answer", "Answer", "decline", "Decline"}));
  json active;
  // The mock may have logged the call before the service has dealt with the reply that carries the
  // daemon's id, so the list is polled.
  ASSERT_TRUE(test_support::pump_until([&] { return !(active = value("get_active")).empty(); }));
  EXPECT_EQ(active[0]["id"], 7);
  EXPECT_EQ(active[0]["actionsShown"], true);
  EXPECT_EQ(active[0]["actionTypeId"], "call");

  // The daemon speaks of its own id 1, the page of its id 7; the service translates. The action
  // does not end the notification, so the close that follows can still be matched.
  daemon_signal("ActionInvoked", "us", g_variant_new("(us)", 1u, "answer"));
  Event action = wait_event(0);
  EXPECT_EQ(action.webview, "main");
  EXPECT_EQ(action.name, "notification://action");
  EXPECT_EQ(action.payload, (json{{"id", 7}, {"actionId", "answer"}}));
  daemon_signal("NotificationClosed", "uu", g_variant_new("(uu)", 1u, 2u));
  Event closed = wait_event(1);
  EXPECT_EQ(closed.name, "notification://closed");
  EXPECT_EQ(closed.payload, (json{{"id", 7}, {"reason", "dismissed"}}));
  EXPECT_EQ(value("get_active"), json::array());

  // Signals for ids the service does not follow reach nobody.
  daemon_signal("ActionInvoked", "us", g_variant_new("(us)", 99u, "answer"));
  // 1 was closed above and 99 was never given. Since no event is expected, there is nothing to
  // wait for; the marker notification is sent after the signals and its arrival at the daemon ends
  // the wait.
  daemon_signal("NotificationClosed", "uu", g_variant_new("(uu)", 1u, 1u));
  ASSERT_TRUE(service_->show(service_->request().title("marker").body("")).ok());
  wait_notified(2);
  EXPECT_EQ(events_.size(), 2u);

  EXPECT_EQ(value("register_listener", {{"event", "action"}}), "notification://action");
  EXPECT_EQ(value("register_listener", {{"event", "closed"}}), "notification://closed");
}

// The daemon's signals count only when the daemon sends them: another peer's, sent to everyone
// or to the service's connection alone, reach no page. And once the daemon has restarted, the
// ids the old one gave name nothing: the new one numbers its notifications, other programs'
// too, from 1 again.
TEST_F(NotificationServiceTest, OnlyTheRunningDaemonsSignalsAndIdsCount) {
  value("notify", {{"options", {{"id", 7}, {"title", "Ana calls"}}}});
  wait_notified(1);
  ASSERT_TRUE(test_support::pump_until([&] { return active_ids() == json::array({7}); }));
  std::vector<std::string> ours = {""};  // "" is the broadcast
  auto names = test_support::call(client_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "ListNames", nullptr);
  ASSERT_TRUE(names);
  platform::GVariantPtr list(g_variant_get_child_value(names.get(), 0));
  for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
    const char* name = nullptr;
    g_variant_get_child(list.get(), i, "&s", &name);
    // Well-known names are skipped, since a name starting with ":" identifies the connection
    // itself; the client is the sender below, not a destination.
    if (name[0] != ':' || g_str_equal(name, g_dbus_connection_get_unique_name(client_.get()))) {
      continue;
    }
    auto pid = test_support::call(client_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                  g_variant_new("(s)", name));
    guint32 owner = 0;
    if (pid) g_variant_get(pid.get(), "(u)", &owner);
    // Connections of this process other than the client's belong to the service; the bus daemon
    // and the mock run as processes with other ids. owner stays 0 if the lookup fails, which
    // matches no process id here.
    if (owner == static_cast<guint32>(::getpid())) ours.emplace_back(name);
  }
  ASSERT_GE(ours.size(), 2u) << "the service's own connection is on the bus";
  for (const auto& destination : ours) {
    const char* to = destination.empty() ? nullptr : destination.c_str();
    // Path, interface, member and id match a real signal; the sender alone tells them apart. A
    // null destination makes it a broadcast.
    g_dbus_connection_emit_signal(client_.get(), to, kPath, kName, "ActionInvoked",
                                  g_variant_new("(us)", 1u, "forged"), nullptr);
    g_dbus_connection_emit_signal(client_.get(), to, kPath, kName, "NotificationClosed",
                                  g_variant_new("(uu)", 1u, 2u), nullptr);
  }
  // Emitting just queues the message, so the flush puts these on the bus before the daemon is
  // asked for the real one.
  g_dbus_connection_flush_sync(client_.get(), nullptr, nullptr);
  daemon_signal("ActionInvoked", "us", g_variant_new("(us)", 1u, "real"));
  // As the others were sent first, one that got through would sit at index 0 in place of "real".
  EXPECT_EQ(wait_event(0).payload, (json{{"id", 7}, {"actionId", "real"}}));

  stop_daemon();
  start_daemon("actions body");
  ASSERT_TRUE(test_support::pump_until([&] { return active_ids().empty(); }))
      << "the notifications went with the daemon";
  // Another program's notification takes the new daemon's id 1, and the user closes it.
  ASSERT_TRUE(test_support::call(
      client_.get(), kName, kPath, kName, "Notify",
      g_variant_new("(susssasa{sv}i)", "other", 0u, "", "theirs", "", nullptr, nullptr, -1)));
  // In this daemon id 1 belongs to the other program, while the old one had used 1 for the page's
  // 7. A mapping kept across the restart would report 7 as closed.
  daemon_signal("NotificationClosed", "uu", g_variant_new("(uu)", 1u, 2u));
  value("notify", {{"options", {{"id", 7}, {"title", "Ana calls again"}}}});
  auto calls = wait_notified(2);
  // The new log holds the other program's call and then the page's, whose daemon id is therefore
  // 2.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].replaces_id, 0u) << "no longer the old daemon's id, now another program's";
  ASSERT_TRUE(test_support::pump_until([&] { return active_ids() == json::array({7}); }));
  daemon_signal("ActionInvoked", "us", g_variant_new("(us)", 2u, "after"));
  EXPECT_EQ(wait_event(1).payload, (json{{"id", 7}, {"actionId", "after"}}))
      << "the other program's notification closed, not the page's";
  // The two are "real" and "after": neither the restart nor the foreign close sent the page an
  // event.
  EXPECT_EQ(events_.size(), 2u);
}

TEST_F(NotificationServiceTest, WithoutTheActionsCapabilityTheNotificationComesWithoutButtons) {
  stop_daemon();
  start_daemon("body body-markup");
  value("register_action_types",
        {{"types", {{{"id", "call"}, {"actions", {{{"id", "answer"}, {"title", "Answer"}}}}}}}});
  value("notify", {{"options", {{"id", 1}, {"title", "Ana calls"}, {"actionTypeId", "call"}}}});
  auto calls = wait_notified(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].actions.empty());
  json active;
  ASSERT_TRUE(test_support::pump_until([&] { return !(active = value("get_active")).empty(); }));
  EXPECT_EQ(active[0]["actionsShown"], false) << "the page can tell";
}

TEST_F(NotificationServiceTest, RemoveAndCancelCloseWhatTheDaemonShows) {
  for (int id : {1, 2, 3}) {
    value("notify", {{"options", {{"id", id}, {"title", "n" + std::to_string(id)}}}});
  }
  wait_notified(3);
  // Closing needs the daemon's ids, which come with its replies, so all three must be active
  // first.
  ASSERT_TRUE(test_support::pump_until([&] { return value("get_active").size() == 3; }));
  EXPECT_EQ(value("remove_active", {{"notifications", {1, 42}}}), nullptr);
  EXPECT_EQ(active_ids(), json::array({2, 3}));
  // json::array is spelled out because nlohmann can take braces around a single value as that
  // value and not as a list.
  EXPECT_EQ(value("cancel", {{"notifications", json::array({3})}}), nullptr);
  EXPECT_EQ(active_ids(), json::array({2}));
  std::vector<guint32> closed;
  ASSERT_TRUE(test_support::pump_until([&] { return (closed = closed_ids()).size() == 2; }));
  // n1 and n3 were the first and third calls, so the daemon is asked to close 1 and then 3.
  EXPECT_EQ(closed, (std::vector<guint32>{daemon_id_of("n1"), daemon_id_of("n3")}));

  // The same id again replaces the notification the daemon shows.
  value("notify", {{"options", {{"id", 2}, {"title", "n2 again"}}}});
  auto calls = wait_notified(4);
  EXPECT_EQ(calls.back().replaces_id, daemon_id_of("n2"));

  // Another page has ids of its own.
  value("notify", {{"options", {{"id", 2}, {"title", "keypad's"}}}}, "mini-keypad");
  wait_notified(5);
  // Ids are kept per page: this page's 2 is new although main has a 2, so the call replaces
  // nothing.
  EXPECT_EQ(wait_notified(5).back().replaces_id, 0u);
  ASSERT_TRUE(
      test_support::pump_until([&] { return active_ids("mini-keypad") == json::array({2}); }));
  value("remove_active", {{"notifications", json::array({2})}}, "mini-keypad");
  EXPECT_EQ(active_ids(), json::array({2})) << "main's notification 2 stays";
}

TEST_F(NotificationServiceTest, ScheduledNotificationsArePendingUntilTheTimerShowsThem) {
  const auto now_ms = g_get_real_time() / 1000;
  value("notify",
        {{"options", {{"id", 5}, {"title", "later"}, {"schedule", {{"at", now_ms + 3600000}}}}}});
  value("notify",
        {{"options", {{"id", 6}, {"title", "soon"}, {"schedule", {{"at", now_ms + 300}}}}}});
  json pending = value("get_pending");
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0]["id"], 5);
  EXPECT_EQ(pending[0]["schedule"], (json{{"at", now_ms + 3600000}, {"interval", nullptr}}));
  EXPECT_TRUE(notified().empty()) << "nothing is shown before it is due";

  auto calls = wait_notified(1);
  EXPECT_EQ(calls[0].summary, "soon");
  // A single display leaves the pending list once shown, so the one left is the later 5.
  EXPECT_EQ(value("get_pending").size(), 1u);
  value("cancel", {{"notifications", json::array({5})}});
  EXPECT_EQ(value("get_pending"), json::array());

  // An interval shows the same notification again (replacing it) until it is cancelled.
  value("notify",
        {{"options", {{"id", 8}, {"title", "every"}, {"schedule", {{"interval", 1000}}}}}});
  calls = wait_notified(3);
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[1].summary, "every");
  EXPECT_EQ(calls[2].replaces_id, daemon_id_of("every"));
  // A repeating schedule stays pending between its displays, so cancelling is what ends it.
  EXPECT_EQ(value("get_pending").size(), 1u);
  value("cancel", {{"notifications", json::array({8})}});
  EXPECT_EQ(value("get_pending"), json::array());

  // Times far in the past are past like any other: shown at once, and then every interval.
  const std::int64_t earliest = std::numeric_limits<std::int64_t>::min();
  const std::size_t before = notified().size();
  // The smallest 64-bit time: now minus it does not fit into 64 bits, so a plain subtraction could
  // make it look like the future.
  value("notify",
        {{"options", {{"id", 9}, {"title", "long ago"}, {"schedule", {{"at", earliest}}}}}});
  value("notify", {{"options",
                    {{"id", 10},
                     {"title", "long ago, often"},
                     {"schedule", {{"at", earliest}, {"interval", 1000}}}}}});
  // The order of the two schedules is not fixed, so summaries are counted, not indexed. Three
  // calls are one of the single display and two of the repeating one.
  std::multiset<std::string> shown;
  for (const auto& call : wait_notified(before + 3)) shown.insert(call.summary);
  EXPECT_EQ(shown.count("long ago"), 1u);
  EXPECT_GE(shown.count("long ago, often"), 2u) << "and again a second later";
  value("cancel", {{"notifications", json::array({10})}});
  EXPECT_EQ(value("get_pending"), json::array());

  // A schedule whose page has gone is dropped when due.
  gone_.insert("mini-keypad");
  const std::size_t so_far = notified().size();
  // now_ms was taken at the start of the test, so this is due at once, and its leaving the pending
  // list shows that it has been dealt with.
  value("notify", {{"options", {{"title", "orphan"}, {"schedule", {{"at", now_ms}}}}}},
        "mini-keypad");
  ASSERT_TRUE(test_support::pump_until(
      [&] { return value("get_pending", json::object(), "mini-keypad").empty(); }));
  value("notify", {{"options", {{"title", "marker"}}}});
  for (const auto& call : wait_notified(so_far + 1)) EXPECT_NE(call.summary, "orphan");
}

// What a page may keep is bounded, and a batch that would go beyond it adds nothing.
TEST_F(NotificationServiceTest, ThePagesTablesAreBounded) {
  // An hour ahead, so that nothing falls due and leaves the table during the test.
  const auto later = g_get_real_time() / 1000 + 3600000;
  const std::string too_many = "too many scheduled notifications (256): cancel some first";
  // Makes a batch with consecutive ids from first_id, which decides whether its members replace
  // pending ones or add to them.
  const auto scheduled = [&](std::size_t count, std::int32_t first_id) {
    json list = json::array();
    for (std::size_t i = 0; i < count; ++i) {
      list.push_back({{"id", first_id + static_cast<std::int32_t>(i)},
                      {"title", "t"},
                      {"schedule", {{"at", later}}}});
    }
    return json{{"notifications", list}};
  };
  EXPECT_EQ(rejection("batch", scheduled(257, 1)), too_many);
  EXPECT_EQ(value("get_pending").size(), 0u) << "the refused batch added nothing";
  EXPECT_EQ(value("batch", scheduled(200, 1)).size(), 200u);
  // 200 + 57 is 257, one over the limit, and the batch is refused whole.
  EXPECT_EQ(rejection("batch", scheduled(57, 201)), too_many);
  EXPECT_EQ(value("get_pending").size(), 200u);
  // Ids 150 to 205: 150 to 200 are pending already, so 5 are new and the total is 205. The limit
  // applies to what the table would hold, not to the batch's size added on.
  EXPECT_EQ(value("batch", scheduled(56, 150)).size(), 56u) << "51 of them replace pending ones";
  EXPECT_EQ(value("get_pending").size(), 205u);
  // Ids 206 to 256 are all new and fill the table to exactly 256.
  EXPECT_EQ(value("batch", scheduled(51, 206)).size(), 51u);
  EXPECT_EQ(rejection("notify", {{"options", {{"title", "t"}, {"schedule", {{"at", later}}}}}}),
            too_many);
  EXPECT_EQ(value("get_pending", json::object(), "mini-keypad").size(), 0u);
  // Both the limit and the automatic ids are per page, so this page begins with id 1.
  EXPECT_EQ(
      value("show", {{"options", {{"title", "t"}, {"schedule", {{"at", later}}}}}}, "mini-keypad"),
      1)
      << "another page keeps its own";
  value("cancel", {{"notifications", json::array({1})}});
  // Cancelling freed one place and the id 1 with it, and the notification without an id gets the
  // free number.
  EXPECT_EQ(value("show", {{"options", {{"title", "t"}, {"schedule", {{"at", later}}}}}}), 1);

  for (int i = 0; i < 256; ++i) {
    value("create_channel", {{"channel", {{"id", "c" + std::to_string(i)}, {"name", "C"}}}});
  }
  EXPECT_EQ(rejection("create_channel", {{"channel", {{"id", "one more"}, {"name", "C"}}}}),
            "too many notification channels (256)");
  EXPECT_EQ(value("create_channel", {{"channel", {{"id", "c0"}, {"name", "again"}}}}), nullptr)
      << "replacing one adds none";
  json types = json::array();
  for (int i = 0; i < 257; ++i)
    types.push_back({{"id", "t" + std::to_string(i)}, {"actions", json::array()}});
  EXPECT_EQ(rejection("register_action_types", {{"types", types}}),
            "too many notification action types (256)");
}

TEST_F(NotificationServiceTest, ChannelsBecomeHints) {
  EXPECT_EQ(value("create_channel", {{"channel",
                                      {{"id", "calls"},
                                       {"name", "Calls"},
                                       {"importance", "high"},
                                       {"sound", "phone-incoming-call"},
                                       {"visibility", "secret"},
                                       {"category", "call.incoming"}}}}),
            nullptr);
  value("create_channel",
        {{"channel", {{"id", "quiet"}, {"name", "Quiet"}, {"importance", "low"}}}});
  // Members left out are listed with their defaults: null for the description, sound and category,
  // "public" for the visibility.
  EXPECT_EQ(value("list_channels"), (json{{{"id", "calls"},
                                           {"name", "Calls"},
                                           {"description", nullptr},
                                           {"importance", "high"},
                                           {"sound", "phone-incoming-call"},
                                           {"visibility", "secret"},
                                           {"category", "call.incoming"}},
                                          {{"id", "quiet"},
                                           {"name", "Quiet"},
                                           {"description", nullptr},
                                           {"importance", "low"},
                                           {"sound", nullptr},
                                           {"visibility", "public"},
                                           {"category", nullptr}}}));
  value("notify", {{"options", {{"title", "a"}, {"channelId", "calls"}}}});
  value("notify", {{"options", {{"title", "b"}, {"channelId", "quiet"}, {"sound", "bell"}}}});
  auto calls = wait_notified(2);
  ASSERT_EQ(calls.size(), 2u);
  // High importance is urgency 2 and secret visibility makes the notification transient; the sound
  // is the channel's, because the options name none.
  EXPECT_EQ(calls[0].hints,
            (std::map<std::string, std::string>{{"urgency", "byte 0x02"},
                                                {"sound-name", "'phone-incoming-call'"},
                                                {"category", "'call.incoming'"},
                                                {"transient", "true"}}));
  // Low importance is urgency 0. This channel has no sound, so the options' own is sent, and
  // public visibility adds no hint.
  EXPECT_EQ(calls[1].hints, (std::map<std::string, std::string>{{"urgency", "byte 0x00"},
                                                                {"sound-name", "'bell'"}}));

  EXPECT_EQ(value("delete_channel", {{"id", "quiet"}}), nullptr);
  EXPECT_EQ(value("list_channels").size(), 1u);
  EXPECT_EQ(rejection("delete_channel", {{"id", "quiet"}}),
            "there is no notification channel with id `quiet`");
  EXPECT_EQ(rejection("notify", {{"options", {{"title", "c"}, {"channelId", "quiet"}}}}),
            "there is no notification channel with id `quiet`");
  // The first member alone would be shown, but the second names an unknown action type, so the
  // whole batch is refused before anything is sent.
  EXPECT_EQ(rejection("batch", {{"notifications",
                                 {{{"title", "ok"}}, {{"title", "x"}, {"actionTypeId", "none"}}}}}),
            "there is no notification action type with id `none`");
  // Ids 1 and 2 are taken by the two above.
  EXPECT_EQ(
      value("batch", {{"notifications", {{{"title", "one"}}, {{"title", "two"}, {"id", 9}}}}}),
      json::array({3, 9}));
  calls = wait_notified(4);
  EXPECT_EQ(calls.size(), 4u) << "the refused batch showed nothing";
}

TEST_F(NotificationServiceTest, PermissionFollowsTheDaemonsName) {
  EXPECT_EQ(value("is_permission_granted"), true);
  EXPECT_EQ(value("request_permission"), "granted");
  EXPECT_EQ(value("permission_state"), "granted");
  EXPECT_EQ(value("check_permissions"), (json{{"display", "granted"}}));
  // The daemon's presence is all that permission means here: no name owner, no permission.
  stop_daemon();
  EXPECT_EQ(value("is_permission_granted"), false);
  EXPECT_EQ(value("request_permission"), "denied");
  EXPECT_EQ(value("check_permissions"), (json{{"display", "denied"}}));
  start_daemon("actions");
  EXPECT_EQ(value("request_permission"), "granted") << "asking again checks again";
}

TEST_F(NotificationServiceTest, ArgumentsAreCheckedWithTheChannelsTexts) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  // 2147483648 is 2^31, one more than an i32 holds, so it is an error of value and not of type.
  // Positions count from 0, and nested lists add one "element" each: the first action of the first
  // type is "element 0: element 0".
  const Case cases[] = {
      {"notify", R"({"options":{"title":"t","id":"x"}})",
       "invalid args `options` for command `notify`: invalid type: string \"x\", expected i32"},
      {"notify", R"({"options":{"title":"t","id":2147483648}})",
       "invalid args `options` for command `notify`: invalid value: integer `2147483648`, "
       "expected i32"},
      {"notify", R"({"options":{"title":"t","schedule":{}}})",
       "invalid args `options` for command `notify`: a schedule needs `at` (milliseconds since "
       "the epoch) or `interval`"},
      {"notify", R"({"options":{"title":"t","schedule":{"interval":10}}})",
       "invalid args `options` for command `notify`: invalid value: integer `10`, expected an "
       "interval of 1000 to 31622400000 milliseconds"},
      {"show", R"({"options":{"title":"t","schedule":5}})",
       "invalid args `options` for command `show`: invalid type: integer `5`, expected struct "
       "Schedule"},
      {"batch", R"({"notifications":[{"title":"a"},{}]})",
       "invalid args `notifications` for command `batch`: element 1: missing field `title`"},
      {"cancel", R"({"notifications":[1,"2"]})",
       "invalid args `notifications` for command `cancel`: element 1: invalid type: string \"2\", "
       "expected i32"},
      {"remove_active", R"({"notifications":3})",
       "invalid args `notifications` for command `remove_active`: invalid type: integer `3`, "
       "expected a sequence"},
      {"create_channel", R"({"channel":{"id":"c"}})",
       "invalid args `channel` for command `create_channel`: missing field `name`"},
      {"create_channel", R"({"channel":{"id":"","name":"n"}})",
       "invalid args `channel` for command `create_channel`: invalid value: string \"\", expected "
       "a non-empty id"},
      {"create_channel", R"({"channel":{"id":"c","name":"n","importance":"max"}})",
       "invalid args `channel` for command `create_channel`: invalid value: string \"max\", "
       "expected `low`, `default` or `high`"},
      {"create_channel", R"({"channel":{"id":"c","name":"n","visibility":1}})",
       "invalid args `channel` for command `create_channel`: invalid type: integer `1`, expected "
       "a string"},
      {"register_action_types", R"({"types":[{"id":"t","actions":[{"id":"a"}]}]})",
       "invalid args `types` for command `register_action_types`: element 0: element 0: missing "
       "field `title`"},
      {"register_action_types", R"({"types":[{"id":"t"}]})",
       "invalid args `types` for command `register_action_types`: element 0: missing field "
       "`actions`"},
      {"register_listener", R"({"event":"shown"})",
       "invalid args `event` for command `register_listener`: invalid value: string \"shown\", "
       "expected `action` or `closed`"},
      {"delete_channel", R"({})",
       "invalid args `id` for command `delete_channel`: command delete_channel missing required "
       "key id"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rejection(c.command, json::parse(c.args)), c.error) << c.command << " " << c.args;
  }
  // A command the service does not know is left unhandled, not rejected, and none of the refused
  // commands reached the daemon.
  EXPECT_FALSE(run("toggle").handled);
  EXPECT_TRUE(notified().empty());
}

TEST(NotificationWithoutDaemon, EveryCommandStillAnswers) {
  test_support::attach_main();
  PrivateBus empty_bus;  // a bus on which nobody serves notifications
  ASSERT_TRUE(empty_bus.ok());
  // The first address has no bus behind it, the second a bus without a notification daemon; both
  // must look the same to the caller.
  for (const std::string& address :
       {std::string("unix:path=/nonexistent/bus-socket"), empty_bus.address()}) {
    auto app = test_support::make_app(description());
    NotificationService service(address);
    ASSERT_TRUE(service.init(app, nullptr).ok());
    const auto run = [&](const std::string& command, json args) {
      return test_support::call_command(service, app, command, std::move(args)).json;
    };
    // A display that fails is not an error to the caller: show() succeeds and the commands give
    // their usual answers, with the permission as the sign that nothing is shown.
    EXPECT_TRUE(service.show(service.request().title("t").body("b")).ok()) << address;
    EXPECT_EQ(run("notify", {{"options", {{"title", "t"}}}}), "null") << address;
    EXPECT_EQ(run("show", {{"options", {{"title", "t"}, {"id", 4}}}}), "4") << address;
    EXPECT_EQ(run("is_permission_granted", json::object()), "false") << address;
    EXPECT_EQ(run("request_permission", json::object()), "\"denied\"") << address;
    // The failed displays leave nothing active behind.
    EXPECT_TRUE(test_support::pump_until([&] { return run("get_active", json::object()) == "[]"; }))
        << address;
    EXPECT_EQ(run("remove_active", {{"notifications", json::array({1})}}), "null") << address;
  }
}

TEST(NotifyArgs, ChannelsAndActionsMapToTheCall) {
  Request request;
  request.title("T").body("B");
  Channel channel{"c",         "C", std::nullopt, Importance::Default, "chime", Visibility::Private,
                  std::nullopt};
  ActionType type{"t", {{"a", "A"}}};
  // Without a channel no hints are set at all, not even a default urgency.
  auto plain = notify_args(request, "app");
  EXPECT_TRUE(plain.hints.empty());
  EXPECT_TRUE(plain.actions.empty());
  auto with = notify_args(request, "app", &channel, &type, true);
  // Default importance still gives an explicit urgency of 1. Private visibility adds no hint, so
  // two are left: urgency and sound.
  EXPECT_EQ(with.hints.size(), 2u);
  EXPECT_EQ(std::get<std::uint8_t>(with.hints.at("urgency")), 1);
  EXPECT_EQ(std::get<std::string>(with.hints.at("sound-name")), "chime");
  EXPECT_EQ(with.actions, (std::vector<std::string>{"a", "A"}));
  // The last argument tells whether the daemon can show actions; when false they are left out
  // although the type has one.
  EXPECT_TRUE(notify_args(request, "app", &channel, &type, false).actions.empty());
  EXPECT_EQ(bus_text(std::string("a\0b\0", 4)), "ab");
  EXPECT_EQ(close_reason_text(1), "expired");
  EXPECT_EQ(close_reason_text(3), "closed");
  // 7 is no reason the protocol knows, and falls back to "undefined".
  EXPECT_EQ(close_reason_text(7), "undefined");
}

}  // namespace
