// Copyright Tolvaro. Event names and the event bus.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <glib.h>

#include "platform/base/json.h"
#include "platform/events/bus_impl.h"
#include "platform/loop/lifecycle.h"

namespace platform::events {
namespace {

// Drives the event bus with a script sink supplied by the test, so no real web view is needed.
// Native listeners run within the emit, and an emit made by a listener is queued until the current
// delivery is over. Web view listeners get a script instead, posted to the main loop, so their
// test has to turn the main context before it looks at the sink. Names and payloads are checked
// because both become part of that script.
TEST(EventNames, Validation) {
  for (const char* good : {"a", "desktop://menu", "deep-link://new-url", "A_b-9:/"}) {
    EXPECT_TRUE(valid_event_name(good)) << good;
  }
  for (const char* bad : {"", "a b", "a.b", "ü", "a\nb", "a\"b", "a);alert(1"}) {
    EXPECT_FALSE(valid_event_name(bad)) << bad;
  }
}

TEST(Bus, NativeListenersRunWithinEmitAndReentrantEmitsFollow) {
  BusImpl bus([](Delivery) {});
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
  BusImpl bus([](Delivery) {});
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
  BusImpl bus([](Delivery) {});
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
  BusImpl bus([](Delivery) {});
  EXPECT_EQ(bus.emit_all("bad name", "1").message(), invalid_event_name_message("bad name"));
  for (const char* payload : {"", "1); alert(1", "{\"a\":", "undefined", "1 2"}) {
    auto done = bus.emit_all("e", payload);
    ASSERT_FALSE(done) << payload;
    EXPECT_NE(done.message().find("is not valid JSON"), std::string::npos) << done.message();
  }
  EXPECT_FALSE(bus.listen_webview("main", "doc", "", 1));
}

TEST(Bus, OneDocumentHoldsABoundedNumberOfListeners) {
  BusImpl bus([](Delivery) {});
  std::vector<ListenerId> ids;
  for (size_t i = 0; i < kMaxListenersPerDocument; ++i) {
    auto id = bus.listen_webview("main", "d1", "e", uint32_t(i));
    ASSERT_TRUE(id) << i;
    ids.push_back(*id);
  }
  auto over = bus.listen_webview("main", "d1", "f", 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.message(), too_many_listeners_message());
  EXPECT_EQ(over.message(), "too many event listeners: a page may hold at most 10000 at a time");
  // The number is the document's own: other documents and web views are not held back.
  EXPECT_TRUE(bus.listen_webview("main", "d2", "e", 1));
  EXPECT_TRUE(bus.listen_webview("keypad", "d1", "e", 1));
  // Each listener removed, in any of the three ways, makes room again.
  ASSERT_TRUE(bus.unlisten_webview("main", ids.back()));
  EXPECT_TRUE(bus.listen_webview("main", "d1", "e", 1));
  EXPECT_FALSE(bus.listen_webview("main", "d1", "e", 1));
  bus.forget_document("main", "d1");
  EXPECT_TRUE(bus.listen_webview("main", "d1", "e", 1));
  for (size_t i = 1; i < kMaxListenersPerDocument; ++i) {
    ASSERT_TRUE(bus.listen_webview("main", "d1", "e", 1)) << i;
  }
  EXPECT_FALSE(bus.listen_webview("main", "d1", "e", 1));
  bus.forget_webview("main");
  EXPECT_TRUE(bus.listen_webview("main", "d1", "e", 1));
}

// Runs the main loop until `count` deliveries have come, or a while has passed.
void await_deliveries(const std::vector<Delivery>& got, size_t count) {
  for (int i = 0; i < 100 && got.size() < count; ++i) g_main_context_iteration(nullptr, FALSE);
}

TEST(Bus, WebViewDeliveriesArePostedToTheMainLoopOnePerDocument) {
  loop::attach_main_queue();
  std::vector<Delivery> got;
  BusImpl bus([&](Delivery d) { got.push_back(std::move(d)); });
  auto a = bus.listen_webview("main", "d1", "e", 7);
  auto b = bus.listen_webview("main", "d1", "e", 8);
  auto c = bus.listen_webview("keypad", "k1", "e", 9);
  // A listener that the web view's earlier document left (a call that came late) goes apart.
  auto old = bus.listen_webview("main", "d0", "e", 7);
  ASSERT_TRUE(a && b && c && old);
  ASSERT_TRUE(bus.emit_all("e", "[1]"));
  EXPECT_TRUE(got.empty());  // not within the emit
  await_deliveries(got, 3);
  ASSERT_EQ(got.size(), 3u);
  auto pair = [](ListenerId id, int handler) {
    return "[" + std::to_string(id) + "," + std::to_string(handler) + "]";
  };
  EXPECT_EQ(got[0].webview, "keypad");
  EXPECT_EQ(got[0].document, "k1");
  EXPECT_EQ(got[0].detail, "[\"e\",[" + pair(*c, 9) + "],[1]]");
  EXPECT_EQ(got[1].webview, "main");
  EXPECT_EQ(got[1].document, "d0");
  EXPECT_EQ(got[1].detail, "[\"e\",[" + pair(*old, 7) + "],[1]]");
  EXPECT_EQ(got[2].document, "d1");
  EXPECT_EQ(got[2].detail, "[\"e\",[" + pair(*a, 7) + "," + pair(*b, 8) + "],[1]]");
  // Every delivery's detail is one JSON text.
  for (const auto& d : got) EXPECT_TRUE(json::parse(d.detail)) << d.detail;

  // A document known to be gone loses its listeners; the others stay.
  got.clear();
  bus.forget_document("main", "d0");
  ASSERT_TRUE(bus.emit_to("main", "e", "{\"x\":\"\\\"\"}"));
  await_deliveries(got, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].document, "d1");
  EXPECT_EQ(json::parse(got[0].detail)->at(2), nlohmann::json({{"x", "\""}}));

  // emit_to reaches one web view only; a forgotten web view gets nothing.
  got.clear();
  EXPECT_FALSE(bus.unlisten_webview("keypad", *a));  // not that view's listener
  bus.forget_webview("main");
  ASSERT_TRUE(bus.emit_to("main", "e", "1"));
  ASSERT_TRUE(bus.emit_to("keypad", "e", "2"));
  await_deliveries(got, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].webview, "keypad");
}

}  // namespace
}  // namespace platform::events
