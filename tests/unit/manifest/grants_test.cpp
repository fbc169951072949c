// Copyright Tolvaro. The granted commands of the program, key by key and window by window.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace tolvaro::manifest {
namespace {

using testing::program_manifest;

// Number of grant groups for each window. A group stands for four grants, so {3, 2} means 12
// grants for the main window and 8 for the mini one. Zero means that the window is refused the
// command.
struct Groups {
  int main = 0;
  int mini = 0;
};

void add(std::map<std::string, Groups>& table, const std::string& prefix,
         const std::vector<std::string>& commands, Groups groups) {
  // Assignment replaces an earlier entry, it does not add to it. A command listed twice would keep
  // its last counts and leave the table short of its 140 keys, which the size check in the test
  // reports.
  for (const auto& command : commands) table[prefix + command] = groups;
}

// The 140 keys with their grant groups per window, written out independently of the data files.
std::map<std::string, Groups> expected_groups() {
  std::map<std::string, Groups> t;
  add(t, "plugin:app|",
      {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
       "platform_version", "version"},
      {1, 1});
  add(t, "plugin:event|", {"emit", "listen"}, {3, 3});
  add(t, "plugin:event|", {"emit_to", "unlisten"}, {2, 2});
  add(t, "plugin:image|", {"from_bytes", "from_path", "new", "rgba", "size"}, {1, 1});
  add(t, "plugin:menu|",
      {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
       "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
       "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
       "set_checked", "set_enabled", "set_icon", "set_text", "text"},
      {1, 1});
  add(t, "plugin:notification|",
      {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
       "get_pending", "list_channels", "permission_state", "register_action_types",
       "register_listener", "remove_active", "show"},
      {1, 1});
  add(t, "plugin:notification|", {"notify"}, {2, 2});
  // The counts may differ by window: {2, 1} gives eight grants for the main window and four for
  // the mini one.
  add(t, "plugin:notification|", {"is_permission_granted", "request_permission"}, {2, 1});
  add(t, "plugin:opener|", {"open_url"}, {2, 2});
  add(t, "plugin:opener|", {"reveal_item_in_dir"}, {1, 1});
  add(t, "plugin:path|",
      {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
       "resolve_directory"},
      {1, 1});
  add(t, "plugin:resources|", {"close"}, {1, 1});
  add(t, "plugin:tray|",
      {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
       "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
       "set_visible"},
      {1, 1});
  add(t, "plugin:webview|",
      {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}, {2, 1});
  add(t, "plugin:window|",
      {"available_monitors", "current_monitor", "cursor_position", "get_all_windows",
       "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
       "is_closable", "is_decorated", "is_enabled", "is_fullscreen", "is_maximizable",
       "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "monitor_from_point",
       "outer_position", "outer_size", "primary_monitor", "scale_factor", "theme", "title"},
      {2, 2});
  add(t, "plugin:window|", {"is_focused", "is_visible"}, {3, 2});
  add(t, "plugin:window|", {"close", "hide", "set_focus", "show"}, {1, 1});
  // From here on the mini window has no group for the "plugin:" commands, so the call checks
  // expect a refusal there and permission in the main window.
  add(t, "plugin:window|",
      {"center", "maximize", "minimize", "set_badge_count", "set_badge_label", "set_position",
       "set_size", "set_title", "start_dragging", "unmaximize", "unminimize"},
      {1, 0});
  add(t, "plugin:autostart|", {"disable", "enable", "is_enabled"}, {2, 0});
  add(t, "plugin:deep-link|", {"get_current"}, {2, 0});
  add(t, "plugin:process|", {"exit", "restart"}, {2, 0});
  add(t, "plugin:updater|", {"check", "download", "download_and_install", "install"}, {2, 0});
  // The empty prefix leaves bare names: these commands belong to no service and have no "plugin:"
  // part in their keys.
  add(t, "",
      {"quit_app", "open_external", "get_autostart", "set_autostart", "set_unread_badge",
       "open_mini_keypad", "close_mini_keypad", "show_notification", "check_for_updates"},
      {1, 1});
  return t;
}

// Every grant group is four grants for one window: local, then the three remote patterns.
void expect_groups(const std::string& key, const std::vector<CommandGrant>& grants, Groups want) {
  const std::string origin = testing::hosted_origin();
  const std::vector<std::string> remotes = {origin, origin + "/*", origin + "/**"};
  // The size must hold before the positions below mean anything. A failed ASSERT leaves just this
  // helper, and the calling test goes on with the next key.
  ASSERT_EQ(grants.size(), static_cast<size_t>(4 * (want.main + want.mini))) << key;
  for (size_t i = 0; i < grants.size(); ++i) {
    const CommandGrant& g = grants[i];
    // Grants for the main window come first. With {3, 2}, indexes 0 to 11 belong to "main" and 12
    // to 19 to "mini-keypad".
    const char* window = i < static_cast<size_t>(4 * want.main) ? "main" : "mini-keypad";
    ASSERT_EQ(g.window_patterns.size(), 1u) << key;
    EXPECT_EQ(g.window_patterns[0].text(), window) << key << " grant " << i;
    EXPECT_TRUE(g.webview_patterns.empty()) << key;
    EXPECT_FALSE(g.scope.has_value()) << key;
    if (i % 4 == 0) {
      EXPECT_EQ(g.origin.kind, OriginContext::Kind::Local) << key << " grant " << i;
    } else {
      // Only a remote grant can be relied on to hold a pattern, so the kind is asserted before the
      // pointer-like field is read.
      ASSERT_EQ(g.origin.kind, OriginContext::Kind::Remote) << key << " grant " << i;
      EXPECT_EQ(g.origin.remote->text(), remotes[i % 4 - 1]) << key << " grant " << i;
    }
  }
}

TEST(GrantedCommands, EveryKeyHasItsGroupsPerWindowAndNothingElse) {
  const PermissionTable& table = program_manifest().authority->table();
  const auto expected = expected_groups();
  // Checks the hand-written table itself, so a key lost or repeated while editing it shows up
  // before the real grants are compared.
  ASSERT_EQ(expected.size(), 140u);
  std::set<std::string> keys;
  size_t grants = 0;
  for (const auto& [key, list] : table.grants_by_command) {
    keys.insert(key);
    grants += list.size();
    auto it = expected.find(key);
    // Stops before the iterator is used, since an unknown key has no expected counts to read.
    ASSERT_NE(it, expected.end()) << "unexpected key " << key;
    expect_groups(key, list, it->second);
  }
  // Each key seen was already found in the expected table, so an equal number of keys means that
  // none is missing either.
  EXPECT_EQ(keys.size(), 140u);
  // The expected table adds up to 345 groups over both windows, and 345 * 4 = 1380 grants.
  EXPECT_EQ(grants, 1380u);
  EXPECT_TRUE(table.denials_by_command.empty());
  EXPECT_TRUE(table.scopes_by_id.empty());
  EXPECT_TRUE(table.checks_own_commands);

  // A window is refused every key it has no group for, from every origin it could come from.
  const std::string origin = testing::hosted_origin();
  const auto local = testing::url("tolvaro-app://localhost/index.html");
  // The path, query and fragment make sure that the hosted application is recognised on its inner
  // pages too, not just at its root.
  const auto hosted = testing::url(origin + "/deep/page?q=1#f");
  const auto& authority = *program_manifest().authority;
  for (const auto& [key, want] : expected) {
    for (const auto* page : {&local, &hosted}) {
      // The expected answer depends on the window alone, not on the page, because each group holds
      // a local grant as well as the remote ones.
      EXPECT_EQ(authority.check_call(key, "main", "main", *page).ok(), want.main > 0) << key;
      EXPECT_EQ(authority.check_call(key, "mini-keypad", "mini-keypad", *page).ok(), want.mini > 0)
          << key;
    }
  }
}

TEST(GrantedCommands, ServiceCommandsWithoutAKeyAreRefusedEverywhere) {
  const auto& authority = *program_manifest().authority;
  const auto hosted = testing::url(testing::hosted_origin() + "/");
  // None of these keys is in the expected table. Some name commands that the catalogue does list,
  // such as "register" of "deep-link"; the last has no command part at all.
  for (const char* key :
       {"plugin:global-shortcut|register", "plugin:global-shortcut|unregister_all",
        "plugin:deep-link|register", "plugin:deep-link|is_registered", "plugin:opener|open_path",
        "plugin:app|app_hide", "plugin:app|set_app_theme", "plugin:webview|create_webview",
        "plugin:webview|print", "plugin:window|set_fullscreen", "plugin:window|create",
        "plugin:window|destroy", "plugin:window"}) {
    for (const char* window : {"main", "mini-keypad"}) {
      auto decision = authority.check_call(key, window, window, hosted);
      // Asserted first because the message is read from a refusal, not from a successful decision.
      ASSERT_FALSE(decision.ok()) << key;
      // The text is compared in full, with the key unchanged inside it, so code that matches on
      // this message breaks if the wording changes.
      EXPECT_EQ(decision.message(), std::string("Command ") + key + " not allowed by ACL");
    }
  }
}

TEST(GrantedCommands, OpenerGlobalScopeHoldsTheDefaultUrlsTwice) {
  const PermissionTable& table = program_manifest().authority->table();
  ASSERT_EQ(table.scopes_by_service.size(), 1u);
  const ScopeValues& opener = table.scopes_by_service.at("opener");
  std::vector<std::string> urls;
  for (const auto& item : opener.allow) urls.push_back(item.at("url").get<std::string>());
  // The four patterns of "allow-default-urls" stand twice, in the same order. Scope values are
  // appended without dropping duplicates, so merging them into a set would give four entries and
  // fail here.
  EXPECT_EQ(urls, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*",
                                            "mailto:*", "tel:*", "http://*", "https://*"}));
  // With one key per item, no extra field can hide beside "url", which the loop above would not
  // notice.
  for (const auto& item : opener.allow) EXPECT_EQ(item.size(), 1u);
  EXPECT_TRUE(opener.deny.empty());
}

}  // namespace
}  // namespace tolvaro::manifest
