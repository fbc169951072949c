// Copyright Tolvaro. The services' permission catalogue as the program carries it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace tolvaro::manifest {
namespace {

// Hands out a reference into the program's manifest, so the tests can keep references to single
// services without copying the catalogue.
const PermissionCatalogue& catalogue() {
  return testing::program_manifest().authority->catalogue();
}

// One expected row per service. A command normally brings an allow and a deny permission, so
// permissions is twice commands; "opener" has one more, 3 * 2 + 1 = 7. The last number counts the
// members of the default set.
struct Counts {
  const char* service;
  size_t commands, permissions, defaults;
};

TEST(Catalogue, ServicesInByteOrderWithTheirCounts) {
  const Counts table[] = {
      {"autostart", 3, 6, 3},      {"core", 0, 0, 9},          {"core:app", 14, 28, 7},
      {"core:event", 4, 8, 4},     {"core:image", 5, 10, 5},   {"core:menu", 22, 44, 22},
      {"core:path", 8, 16, 8},     {"core:resources", 1, 2, 1}, {"core:tray", 11, 22, 11},
      {"core:webview", 18, 36, 4}, {"core:window", 76, 152, 26}, {"deep-link", 4, 8, 1},
      {"global-shortcut", 5, 10, 0}, {"notification", 16, 32, 16}, {"opener", 3, 7, 3},
      {"process", 2, 4, 2},        {"updater", 4, 8, 4},
  };
  // This has to stop the test on a mismatch, because the loop below indexes the table by position
  // and a longer catalogue would read past its end.
  ASSERT_EQ(catalogue().size(), std::size(table));
  size_t i = 0, total = 0;
  for (const auto& [key, service] : catalogue()) {
    // Row and entry are paired by position, so the key comparison checks the iteration order as
    // well as the names. "core" comes before "core:app" because a prefix sorts first.
    const Counts& want = table[i++];
    EXPECT_EQ(key, want.service);
    size_t commands = 0;
    for (const auto& [id, def] : service.permissions) {
      EXPECT_EQ(id, def.identifier);
      // Counting allow permissions with exactly one command leaves out "allow-default-urls" of the
      // opener, which has the prefix but names no command.
      if (id.starts_with("allow-") && def.commands_allowed.size() == 1) ++commands;
    }
    EXPECT_EQ(commands, want.commands) << key;
    EXPECT_EQ(service.permissions.size(), want.permissions) << key;
    ASSERT_TRUE(service.default_set.has_value()) << key;
    EXPECT_EQ(service.default_set->identifier, "default");
    EXPECT_EQ(service.default_set->description, "");
    EXPECT_EQ(service.default_set->members.size(), want.defaults) << key;
    EXPECT_TRUE(service.permission_sets.empty()) << key;
    EXPECT_FALSE(service.global_scope_schema.has_value()) << key;
    total += service.permissions.size();
  }
  // The 196 commands in the table give 2 * 196 = 392 permissions, and the opener's extra one makes
  // 393. Adding a command to a service changes its row and this sum.
  EXPECT_EQ(total, 393u);
  EXPECT_EQ(catalogue().count("single-instance"), 0u);
}

TEST(Catalogue, PermissionsFollowTheNamingRule) {
  size_t departures = 0;
  for (const auto& [key, service] : catalogue()) {
    for (const auto& [id, def] : service.permissions) {
      EXPECT_FALSE(def.definition_version || def.description || def.platforms) << key << ":" << id;
      if (def.commands_allowed.size() == 1 && def.commands_denied.empty()) {
        // The whole definition is compared with one rebuilt from the command name, so a stray
        // scope or a wrong identifier fails here too.
        EXPECT_EQ(def, allow_permission(def.commands_allowed[0])) << key << ":" << id;
      } else if (def.commands_denied.size() == 1 && def.commands_allowed.empty()) {
        EXPECT_EQ(def, deny_permission(def.commands_denied[0])) << key << ":" << id;
      } else {
        ++departures;
        // The service is part of the comparison because identifiers are unique only within one
        // service.
        EXPECT_EQ(key + ":" + id, "opener:allow-default-urls");
      }
    }
  }
  // The loop would also pass if the exception had vanished, so the count makes sure that it was
  // met once.
  EXPECT_EQ(departures, 1u);
  // Underscores in a command become hyphens in the identifier. The command keys used for grants
  // keep the underscores, so the two forms cannot be swapped.
  EXPECT_EQ(allow_permission("set_visible_on_all_workspaces").identifier,
            "allow-set-visible-on-all-workspaces");
  EXPECT_EQ(deny_permission("exit").identifier, "deny-exit");
  // The "core:" prefix is dropped from the key, while a service without it, such as "autostart",
  // keeps its full name.
  EXPECT_EQ(command_key("core:app", "version"), "plugin:app|version");
  EXPECT_EQ(command_key("autostart", "enable"), "plugin:autostart|enable");
}

TEST(Catalogue, StoredOrdersOfPermissionsAndDefaultSets) {
  const auto& app = catalogue().at("core:app");
  // Permissions are sorted by identifier, so the allow entries come before the deny entries.
  EXPECT_EQ(app.permissions.begin()->first, "allow-app-hide");
  EXPECT_EQ(app.permissions.rbegin()->first, "deny-version");
  // The default set keeps an order of its own: "allow-version" leads here although it would sort
  // near the end. Sorting the members would break these checks.
  EXPECT_EQ(app.default_set->members.front(), "allow-version");
  EXPECT_EQ(app.default_set->members[2], "allow-platform-version");
  EXPECT_EQ(app.default_set->members.back(), "allow-remove-listener");

  const auto& tray = catalogue().at("core:tray");
  auto icon = tray.permissions.find("allow-set-icon");
  ASSERT_NE(icon, tray.permissions.end());
  // The shorter identifier sorts directly before the longer one that begins with it.
  EXPECT_EQ(std::next(icon)->first, "allow-set-icon-as-template");

  EXPECT_EQ(catalogue().at("core:webview").default_set->members,
            (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position",
                                      "allow-webview-size", "allow-internal-toggle-devtools"}));
  const auto& window = catalogue().at("core:window").default_set->members;
  EXPECT_EQ(window.front(), "allow-get-all-windows");
  EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
  // The members here are default sets of other services in the form "service:default", not
  // permissions of "core", which has none itself.
  EXPECT_EQ(catalogue().at("core").default_set->members,
            (std::vector<std::string>{"core:path:default", "core:event:default",
                                      "core:window:default", "core:webview:default",
                                      "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default",
                                      "core:tray:default"}));
  const auto& notification = catalogue().at("notification");
  EXPECT_EQ(notification.permissions.begin()->first, "allow-batch");
  EXPECT_EQ(notification.default_set->members.front(), "allow-is-permission-granted");
  EXPECT_EQ(notification.default_set->members[1], "allow-request-permission");
  EXPECT_EQ(notification.default_set->members.back(), "allow-permission-state");
  const auto& opener = catalogue().at("opener");
  EXPECT_EQ(opener.permissions.begin()->first, "allow-default-urls");
  EXPECT_EQ(opener.default_set->members,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                      "allow-default-urls"}));
  // An empty default set is still present, which differs from having no set. Code that reads it
  // may rely on has_value() for each service in the catalogue.
  EXPECT_TRUE(catalogue().at("global-shortcut").default_set->members.empty());
}

TEST(Catalogue, LookUpsByServiceAndIdentifier) {
  const auto& webview = catalogue().at("core:webview").permissions;
  // A deny permission names its command in the denied list alone, so reading only the allowed list
  // makes it look empty.
  EXPECT_TRUE(webview.at("deny-webview-size").commands_allowed.empty());
  EXPECT_EQ(webview.at("deny-webview-size").commands_denied, std::vector<std::string>{"webview_size"});
  EXPECT_EQ(webview.at("allow-webview-size").commands_allowed, std::vector<std::string>{"webview_size"});
  EXPECT_TRUE(catalogue().at("core").permissions.empty());

  // The same identifier in two services names two permissions.
  EXPECT_EQ(catalogue().at("autostart").permissions.at("allow-is-enabled").commands_allowed,
            std::vector<std::string>{"is_enabled"});
  EXPECT_EQ(catalogue().at("core:menu").permissions.at("allow-is-enabled").commands_allowed,
            std::vector<std::string>{"is_enabled"});
  EXPECT_EQ(catalogue().at("deep-link").permissions.count("allow-register"), 1u);
  EXPECT_EQ(catalogue().at("global-shortcut").permissions.count("allow-register"), 1u);
  EXPECT_EQ(catalogue().at("deep-link").permissions.count("allow-register-all"), 0u);

  const PermissionDef& urls = catalogue().at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.commands_allowed.empty());
  EXPECT_TRUE(urls.commands_denied.empty());
  // This permission carries data instead of commands: four URL patterns as its scope. Holding it
  // alone therefore names no command to call.
  ASSERT_TRUE(urls.scope_allow.has_value());
  // The double braces make each element a JSON object with the single key "url", not an array of
  // two strings.
  EXPECT_EQ(*urls.scope_allow,
            (std::vector<nlohmann::json>{{{"url", "mailto:*"}}, {{"url", "tel:*"}},
                                         {{"url", "http://*"}}, {{"url", "https://*"}}}));
  EXPECT_FALSE(urls.scope_deny.has_value());
  // Being in the catalogue grants nothing: "plugin:opener|open_path" is among the calls that the
  // grant tests expect to be refused.
  EXPECT_TRUE(catalogue().at("opener").permissions.count("allow-open-path"));
}

}  // namespace
}  // namespace tolvaro::manifest
