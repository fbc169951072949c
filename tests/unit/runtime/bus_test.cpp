// Copyright Tolvaro. Event names and the event bus.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <glib.h>

#include "platform/events/bus_impl.h"
#include "platform/loop/lifecycle.h"

namespace platform::events {
namespace {

TEST(EventNames, Validation) {
  for (const char* good : {"a", "desktop://menu", "deep-link://new-url", "A_b-9:/"}) {
    EXPECT_TRUE(valid_event_name(good)) << good;
  }
  for (const char* bad : {"", "a b", "a.b", "ü", "a\nb", "a\"b", "a);alert(1"}) {
    EXPECT_FALSE(valid_event_name(bad)) << bad;
  }
}

struct Recorded {
  std::vector<std::pair<std::string, std::string>> scripts;  // web view label, script
};

TEST(Bus, NativeListenersRunWithinEmitAndReentrantEmitsFollow) {
  BusImpl bus([](const std::string&, std::string) {});
  std::vector<std::string> calls;
  bus.listen("outer", [&](const Event& e) {
    calls.push_back("outer-1:" + e.payload);
    ASSERT_TRUE(bus.emit_all("inner", "2"));  // queued: runs after this delivery
    calls.push_back("outer-1 done");
  });
  bus.listen("outer", [&](const Event&) { calls.push_back("outer-2"); });
  bus.listen("inner", [&](const Event& e) { calls.push_back("inner:" + e.payload); });
  ASSERT_TRUE(bus.emit_all("outer", "1"));
  EXPECT_EQ(calls, (std::vector<std::string>{"outer-1:1", "outer-1 done", "outer-2", "inner:2"}));
}

TEST(Bus, ListenersAreCopiedBeforeTheyAreCalled) {
  BusImpl bus([](const std::string&, std::string) {});
  int late_calls = 0;
  ListenerId second = 0;
  int second_calls = 0;
  bus.listen("e", [&](const Event&) {
    bus.listen("e", [&](const Event&) { ++late_calls; });  // no deadlock, not called now
    bus.unlisten(second);                                  // already copied: still called this time
  });
  second = bus.listen("e", [&](const Event&) { ++second_calls; });
  ASSERT_TRUE(bus.emit_all("e", "null"));
  EXPECT_EQ(late_calls, 0);
  EXPECT_EQ(second_calls, 1);
  ASSERT_TRUE(bus.emit_all("e", "null"));
  EXPECT_EQ(late_calls, 1);
  EXPECT_EQ(second_calls, 1);
}

TEST(Bus, EventCarriesTheListenerIdAndEmitToReachesNativeListeners) {
  BusImpl bus([](const std::string&, std::string) {});
  std::vector<Event> seen;
  ListenerId id = bus.listen("e", [&](const Event& e) { seen.push_back(e); });
  ListenerId other = bus.listen("f", [&](const Event& e) { seen.push_back(e); });
  ASSERT_TRUE(bus.emit_to("some-view", "e", "{\"a\":1}"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].listener_id, id);
  EXPECT_EQ(seen[0].payload, "{\"a\":1}");
  EXPECT_NE(id, other);
  bus.unlisten(id);
  ASSERT_TRUE(bus.emit_all("e", "1"));
  EXPECT_EQ(seen.size(), 1u);
}

TEST(Bus, RejectsBadNamesAndPayloads) {
  BusImpl bus([](const std::string&, std::string) {});
  EXPECT_EQ(bus.emit_all("bad name", "1").message(), invalid_event_name_message("bad name"));
  for (const char* payload : {"", "1); alert(1", "{\"a\":", "undefined", "1 2"}) {
    auto done = bus.emit_all("e", payload);
    ASSERT_FALSE(done) << payload;
    EXPECT_NE(done.message().find("is not valid JSON"), std::string::npos) << done.message();
  }
  EXPECT_FALSE(bus.listen_webview("main", "", 1));
}

TEST(Bus, WebViewDeliveriesArePostedToTheMainLoop) {
  loop::attach_main_queue();
  Recorded rec;
  BusImpl bus([&](const std::string& label, std::string script) {
    rec.scripts.emplace_back(label, std::move(script));
  });
  auto a = bus.listen_webview("main", "e", 7);
  auto b = bus.listen_webview("main", "e", 8);
  auto c = bus.listen_webview("keypad", "e", 9);
  ASSERT_TRUE(a && b && c);
  ASSERT_TRUE(bus.emit_all("e", "[1]"));
  EXPECT_TRUE(rec.scripts.empty());  // not within the emit
  for (int i = 0; i < 100 && rec.scripts.size() < 2; ++i) g_main_context_iteration(nullptr, FALSE);
  ASSERT_EQ(rec.scripts.size(), 2u);
  std::string want_main = std::string("window.") + std::string(kDispatchFunction) + "&&window." +
                          std::string(kDispatchFunction) + "(\"e\",[1],[[" + std::to_string(*a) +
                          ",7],[" + std::to_string(*b) + ",8]])";
  EXPECT_EQ(rec.scripts[1].first, "main");
  EXPECT_EQ(rec.scripts[1].second, want_main);
  EXPECT_EQ(rec.scripts[0].first, "keypad");
  // emit_to reaches one web view only; a forgotten web view gets nothing.
  rec.scripts.clear();
  EXPECT_FALSE(bus.unlisten_webview("keypad", *a));  // not that view's listener
  bus.forget_webview("main");
  ASSERT_TRUE(bus.emit_to("main", "e", "1"));
  ASSERT_TRUE(bus.emit_to("keypad", "e", "2"));
  for (int i = 0; i < 100 && rec.scripts.empty(); ++i) g_main_context_iteration(nullptr, FALSE);
  ASSERT_EQ(rec.scripts.size(), 1u);
  EXPECT_EQ(rec.scripts[0].first, "keypad");
}

}  // namespace
}  // namespace platform::events
