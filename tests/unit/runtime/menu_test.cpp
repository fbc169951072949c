// Copyright Tolvaro. Menu model builders, accelerators and the listener list.
#include <gtest/gtest.h>

#include <gdk/gdk.h>

#include <set>
#include <thread>

#include "platform/menu/listeners.h"
#include "platform/menu/model.h"

namespace platform::menu {
namespace {

// Exercises the menu model builders, the parser that turns accelerator text into a GDK key and
// modifier mask, and the list that passes a selection to its listeners. Builders and parser return
// results that may hold an error, so the tests assert success before they dereference them. The
// listener tests record calls in local vectors or atomics captured by reference, and the threaded
// one joins its threads before reading them.
TEST(MenuModel, BuildersGiveUniqueToolkitIds) {
  auto item = make_item("new-call", "New Call", "CmdOrCtrl+Shift+K");
  ASSERT_TRUE(item);
  EXPECT_EQ((*item)->id, "new-call");
  EXPECT_EQ(make_item("", "x", std::nullopt).message(), "a menu item needs a non-empty id");
  auto a = make_predefined(Predefined::Copy);
  auto b = make_predefined(Predefined::Copy);
  auto sub = SubmenuBuilder("Edit").append(*a).separator().append(*b).build();
  auto other = SubmenuBuilder("View").build();
  ASSERT_TRUE(sub && other);
  auto bar = MenuBarBuilder().append(*sub).append(*other).build();
  ASSERT_TRUE(bar);
  // A set drops duplicates, so five elements prove that all ids differ, including those of the two
  // Copy items built from the same kind.
  std::set<std::string> ids = {(*a)->id, (*b)->id, (*sub)->id, (*other)->id, bar->id};
  EXPECT_EQ(ids.size(), 5u);
  for (const auto& id : ids) EXPECT_FALSE(id.empty());
  ASSERT_EQ((*sub)->entries.size(), 3u);
  // std::get throws if the entry holds another alternative, so this also checks that a separator
  // is stored as a predefined item, in its place between the two copies.
  auto sep = std::get<std::shared_ptr<const PredefinedItem>>((*sub)->entries[1]);
  EXPECT_EQ(sep->kind, Predefined::Separator);
  EXPECT_EQ(bar->submenus.size(), 2u);
}

TEST(MenuModel, ParsesAccelerators) {
  struct Case {
    const char* text;
    unsigned key;
    unsigned mods;
  };
  // The expected key is the lower-case keyval even when Shift is in the mask, names match in any
  // case, and in "Ctrl++" the first plus separates while the second is the key.
  const Case cases[] = {
      {"CmdOrCtrl+Shift+K", GDK_KEY_k, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {"CmdOrCtrl+R", GDK_KEY_r, GDK_CONTROL_MASK},
      {"CmdOrCtrl+=", GDK_KEY_equal, GDK_CONTROL_MASK},
      {"CmdOrCtrl+-", GDK_KEY_minus, GDK_CONTROL_MASK},
      {"CmdOrCtrl+0", GDK_KEY_0, GDK_CONTROL_MASK},
      {"shift+alt+f12", GDK_KEY_F12, GDK_SHIFT_MASK | GDK_MOD1_MASK},
      {"Super+Space", GDK_KEY_space, GDK_SUPER_MASK},
      {"Ctrl+Plus", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"Ctrl++", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"Escape", GDK_KEY_Escape, 0},
      {"Control+PageDown", GDK_KEY_Page_Down, GDK_CONTROL_MASK},
  };
  for (const auto& c : cases) {
    auto acc = parse_accelerator(c.text);
    ASSERT_TRUE(acc) << c.text;
    EXPECT_EQ(acc->key, c.key) << c.text;
    EXPECT_EQ(acc->modifiers, c.mods) << c.text;
  }
  // Refused are empty text, a missing key, an unknown modifier, modifiers alone, a two-letter key
  // and F25.
  for (const char* bad : {"", "CmdOrCtrl+", "Hyper+K", "CmdOrCtrl+Shift", "Ctrl+KK", "F25"}) {
    EXPECT_FALSE(parse_accelerator(bad)) << bad;
  }
}

TEST(MenuListeners, CallsInOrderWithOwnCopies) {
  ListenerList list;
  std::vector<std::string> calls;
  list.add([&](const Selection& s) {
    calls.push_back("a:" + s.id);
    // If the listeners shared one object, the second would record "b:changed" instead of "b:x".
    const_cast<Selection&>(s).id = "changed";  // a listener's own copy
  });
  list.add([&](const Selection& s) { calls.push_back("b:" + s.id); });
  list.deliver(Selection{"x"});
  EXPECT_EQ(calls, (std::vector<std::string>{"a:x", "b:x"}));
}

TEST(MenuListeners, ListenersMayAddListenersAndDeliverWithoutDeadlock) {
  ListenerList list;
  std::vector<std::string> calls;
  list.add([&](const Selection& s) {
    calls.push_back("first:" + s.id);
    if (s.id == "outer") {
      // This runs inside deliver(), so a plain lock held across listener calls would hang here.
      // The new listener misses "outer" but receives "inner", which waits until "second:outer" has
      // run.
      list.add([&](const Selection& inner) { calls.push_back("added:" + inner.id); });
      list.deliver(Selection{"inner"});  // follows the current selection
    }
  });
  list.add([&](const Selection& s) { calls.push_back("second:" + s.id); });
  list.deliver(Selection{"outer"});
  EXPECT_EQ(calls, (std::vector<std::string>{"first:outer", "second:outer", "first:inner",
                                             "second:inner", "added:inner"}));
}

TEST(MenuListeners, DeliveriesFromThreadsDoNotInterleave) {
  ListenerList list;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> total{0};
  for (int i = 0; i < 3; ++i) {
    list.add([&](const Selection&) {
      // fetch_add returns the count before the addition, so anything but 0 means another listener
      // call is still running. The yield below gives other threads a chance to get in.
      if (inside.fetch_add(1) != 0) overlapped = true;
      std::this_thread::yield();
      inside.fetch_sub(1);
      ++total;
    });
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) list.deliver(Selection{"x"});
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(total, 4 * 50 * 3);
}

}  // namespace
}  // namespace platform::menu
