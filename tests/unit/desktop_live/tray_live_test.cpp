// Copyright Tolvaro. Tray icons against a private Xvfb and session bus with a stand-in watcher:
// the item's properties, its menu layout and clicks, read back over the bus as a host would.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>

#include "desktop.h"
#include "platform/loop/lifecycle.h"
#include "platform/tray/tray.h"
#include "sni_watcher.h"

namespace tray = platform::tray;
namespace menu = platform::menu;

namespace {

// GTK on the process's private desktop. The test's thread is the main thread, where tray icons
// are made.
bool desktop_ready() {
  // Set up once per process: later tests reuse the first result, even a failed one. The && keeps
  // GTK from being initialised when the private desktop did not start.
  static const bool ready = live::Desktop::get().ok && gtk_init_check(nullptr, nullptr);
  if (ready) platform::loop::attach_main_queue();
  return ready;
}

// Four bytes for each pixel, fully opaque: a side of 22 gives 22 * 22 * 4 = 1936 bytes, the size
// that CreationErrors expects to see in its message.
tray::Image solid(uint32_t side) {
  tray::Image image{{}, side, side};
  for (uint32_t i = 0; i < side * side; ++i)
    image.rgba.insert(image.rgba.end(), {10, 120, 240, 255});
  return image;
}

// Covers a plain, a disabled and a nested entry, separators, a predefined Copy and a label with an
// underscore. The click test addresses entries by position, so adding or moving one here shifts
// its indexes: these eight entries become seven in the host's layout, and "Quit_Demo" moves from
// index 7 to 6.
std::shared_ptr<const menu::Submenu> demo_menu() {
  auto item = [](const char* id, const char* label, bool enabled = true) {
    return std::make_shared<const menu::Item>(menu::Item{id, label, std::nullopt, enabled});
  };
  auto separator = [](const char* id) {
    return std::make_shared<const menu::PredefinedItem>(
        menu::PredefinedItem{menu::Predefined::Separator, id});
  };
  auto more = std::make_shared<menu::Submenu>();
  more->title = "More";
  more->entries = {item("demo-about", "About")};
  auto root = std::make_shared<menu::Submenu>();
  root->entries = {item("demo-open", "Open Demo"),
                   item("demo-mute", "Toggle Mute"),
                   separator("sep-1"),
                   item("demo-off", "Unavailable", false),
                   std::shared_ptr<const menu::Submenu>(more),
                   std::make_shared<const menu::PredefinedItem>(
                       menu::PredefinedItem{menu::Predefined::Copy, "copy-1"}),
                   separator("sep-2"),
                   item("demo-quit", "Quit_Demo")};
  return root;
}

// One entry of a dbusmenu layout, as a host reads it.
struct MenuNode {
  int id = 0;
  std::string label, type, children_display;
  // An entry whose properties do not mention `enabled` counts as enabled; read_node overwrites
  // this only when the property is present.
  bool enabled = true;
  std::vector<MenuNode> children;
};

// Turns one (id, properties, children) tuple into a MenuNode and calls itself for each child, so
// the root node yields the whole tree. The caller keeps its reference to `node`.
MenuNode read_node(GVariant* node) {
  MenuNode out;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  // The "@" formats hand out new references, which is why both containers are unreffed at the end.
  g_variant_get(node, "(i@a{sv}@av)", &out.id, &props, &children);
  const char* text = nullptr;
  // "&s" only borrows the text from `props`, so it is copied into the node before `props` is
  // released.
  if (g_variant_lookup(props, "label", "&s", &text)) out.label = text;
  if (g_variant_lookup(props, "type", "&s", &text)) out.type = text;
  if (g_variant_lookup(props, "children-display", "&s", &text)) out.children_display = text;
  gboolean enabled = TRUE;
  if (g_variant_lookup(props, "enabled", "b", &enabled)) out.enabled = enabled;
  gboolean visible = TRUE;
  const bool hidden = g_variant_lookup(props, "visible", "b", &visible) && !visible;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    // Elements of an "av" array are variants holding the real tuple, so each child takes two steps
    // to reach and leaves two references to drop.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    MenuNode node_out = read_node(child);
    if (!hidden) out.children.push_back(std::move(node_out));
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return out;
}

class TrayLive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop_ready()) GTEST_SKIP() << "needs Xvfb, dbus-daemon and GTK";
    if (!tray::load_indicator(tray::default_indicator_libraries()).ok()) {
      GTEST_SKIP() << "needs the indicator library";
    }
  }

  tray::TrayIconSpec spec(const char* id) {
    tray::TrayIconSpec s;
    s.id = id;
    s.icon = solid(22);
    s.tooltip = "Demo";
    s.menu = demo_menu();
    return s;
  }

  // The name given here is also the directory under the desktop's runtime directory where the icon
  // files are expected.
  tray::Tray tray_{"demo-tray-icons"};
  std::vector<std::string> selections_;
  tray::Tray::SelectionSink sink_ = [this](const menu::Selection& s) {
    selections_.push_back(s.id);
  };
};

// Returns the value with a reference the caller must drop, or null after recording a failure. It
// uses EXPECT because gtest's ASSERT macros can only return from void functions.
GVariant* item_property(live::SniWatcher& watcher, const live::SniWatcher::Item& item,
                        const char* name) {
  std::string error;
  GVariant* reply =
      live::call_and_wait(watcher.connection(), item.sender.c_str(), item.path.c_str(),
                          "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), &error);
  EXPECT_NE(reply, nullptr) << name << ": " << error;
  if (reply == nullptr) return nullptr;
  GVariant* value = nullptr;
  // Unpacking "v" gives the value its own reference, so it outlives the reply released next.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

// The two placeholders keep a missing property apart from one of another type, and make a
// comparison with the expected text fail readably. Object paths are accepted because "Menu" is
// one.
std::string string_property(live::SniWatcher& w, const live::SniWatcher::Item& item,
                            const char* name) {
  GVariant* value = item_property(w, item, name);
  if (value == nullptr) return "<none>";
  std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                             g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                         ? g_variant_get_string(value, nullptr)
                         : "<not a string>";
  g_variant_unref(value);
  return text;
}

TEST_F(TrayLive, ItemRegistersWithPropertiesMenuAndClicks) {
  live::SniWatcher watcher;
  // The watcher must own its bus name before the icon is created, so that the item finds it when
  // registering.
  ASSERT_TRUE(watcher.start());
  tray::TrayIconSpec s = spec("demo-tray");
  s.title = "Demo Title";
  auto icon = tray_.create(s, sink_);
  ASSERT_TRUE(icon.ok()) << icon.message();
  ASSERT_TRUE(live::iterate_until([&] { return !watcher.items().empty(); }))
      << "the item never registered";
  // A copy, since the watcher's list may grow and move its elements while later calls run the main
  // loop.
  const auto item = watcher.items().front();

  EXPECT_EQ(string_property(watcher, item, "Id"), "demo-tray");
  EXPECT_EQ(string_property(watcher, item, "Title"), "Demo Title");
  EXPECT_EQ(string_property(watcher, item, "Status"), "Active");
  const std::string dir = live::Desktop::get().runtime_dir + "/demo-tray-icons";
  EXPECT_EQ(string_property(watcher, item, "IconThemePath"), dir);
  // The icon name is the file name without ".png", to be looked up inside IconThemePath.
  EXPECT_EQ(string_property(watcher, item, "IconName"), "demo-tray");
  EXPECT_EQ((*icon)->icon_path(), dir + "/demo-tray.png");
  EXPECT_TRUE(std::ifstream(dir + "/demo-tray.png").good());
  // The host shows no tooltip; the text reaches the bus as the icon's accessible description.
  EXPECT_EQ((*icon)->tooltip(), "Demo");
  EXPECT_EQ(string_property(watcher, item, "IconAccessibleDesc"), "Demo");
  EXPECT_TRUE((*icon)->set_tooltip("Demo — 3 unread").ok());
  EXPECT_EQ((*icon)->tooltip(), "Demo — 3 unread");
  EXPECT_EQ(string_property(watcher, item, "IconAccessibleDesc"), "Demo — 3 unread");
  // Changing the tooltip must leave the icon itself alone.
  EXPECT_EQ(string_property(watcher, item, "IconName"), "demo-tray");
  EXPECT_EQ(tray_.by_id("demo-tray"), *icon);
  EXPECT_EQ(tray_.by_id("Demo-tray"), nullptr);

  const std::string menu_path = string_property(watcher, item, "Menu");
  std::string error;
  // Parent 0 is the menu's root, depth -1 asks for all levels, and the empty name list asks for
  // all properties.
  GVariant* layout = live::call_once_served(
      watcher.connection(), item.sender.c_str(), menu_path.c_str(), "com.canonical.dbusmenu",
      "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), &error);
  ASSERT_NE(layout, nullptr) << error;
  // The answer is a revision number followed by the root node, hence child 1.
  GVariant* root_node = g_variant_get_child_value(layout, 1);
  const MenuNode root = read_node(root_node);
  g_variant_unref(root_node);
  g_variant_unref(layout);

  // The predefined Copy item is left out; "_" reaches the host doubled, as a literal.
  std::vector<std::string> seen;
  for (const MenuNode& n : root.children) seen.push_back(n.type == "separator" ? "---" : n.label);
  EXPECT_EQ(seen, (std::vector<std::string>{"Open Demo", "Toggle Mute", "---", "Unavailable",
                                            "More", "---", "Quit__Demo"}));
  ASSERT_EQ(root.children.size(), 7u);
  EXPECT_FALSE(root.children[3].enabled);
  EXPECT_EQ(root.children[4].children_display, "submenu");

  // Clicked out of menu order, so the selections must follow the clicks. Index 6 lies beyond the
  // dropped Copy entry, and the ids sent come from the layout, not from positions.
  for (int index : {1, 0, 6}) {
    GVariant* done = live::call_and_wait(
        watcher.connection(), item.sender.c_str(), menu_path.c_str(), "com.canonical.dbusmenu",
        "Event",
        g_variant_new("(isvu)", root.children[index].id, "clicked", g_variant_new_int32(0), 0u));
    ASSERT_NE(done, nullptr);
    g_variant_unref(done);
  }
  // The replies to Event do not show that the sink has run, so the loop is run until three
  // selections are in.
  ASSERT_TRUE(live::iterate_until([&] { return selections_.size() >= 3; }));
  EXPECT_EQ(selections_, (std::vector<std::string>{"demo-mute", "demo-open", "demo-quit"}));
}

TEST_F(TrayLive, WithoutWatcherTheIconStandsUnseen) {
  auto icon = tray_.create(spec("unseen-tray"), sink_);
  ASSERT_TRUE(icon.ok()) << icon.message();
  // The condition never holds, so this simply runs the main loop for half a second.
  live::iterate_until([] { return false; }, 500);
  EXPECT_EQ(tray_.by_id("unseen-tray"), *icon);
  EXPECT_EQ((*icon)->title(), std::nullopt);
}

TEST_F(TrayLive, CreationErrors) {
  auto first = tray_.create(spec("twice"), sink_);
  ASSERT_TRUE(first.ok()) << first.message();
  auto second = tray_.create(spec("twice"), sink_);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.message(), "a tray icon with id `twice` already exists");
  // The refused duplicate must not displace the first icon.
  EXPECT_EQ(tray_.by_id("twice"), *first);

  auto no_id = tray_.create(spec(""), sink_);
  ASSERT_FALSE(no_id.ok());
  EXPECT_EQ(no_id.message(), "a tray icon needs an id");

  tray::TrayIconSpec bad = spec("bad-image");
  // The size stays 22x22 while the pixels shrink to 10 bytes, so the two no longer agree.
  bad.icon.rgba.resize(10);
  auto bad_image = tray_.create(bad, sink_);
  ASSERT_FALSE(bad_image.ok());
  EXPECT_EQ(bad_image.message(), "tray icon of 22x22 needs 1936 bytes of RGBA pixels, got 10");
  EXPECT_EQ(tray_.by_id("bad-image"), nullptr);

  // A separate Tray with its own library list, as SetUp has already loaded the default one.
  tray::Tray without_library("demo-tray-icons", {"libno-such-indicator.so.1"});
  auto missing = without_library.create(spec("lonely"), sink_);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message().rfind("tray icons need the indicator library", 0), 0u);
}

}  // namespace
