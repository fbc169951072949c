// Copyright Tolvaro. The window service handles exactly the window and web view commands that
// the program grants its pages: none of them answers "not found", and nothing else is built.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/window/command_table.h"
#include "tests/unit/manifest/test_support.h"

namespace platform::window {
namespace {

std::set<std::string> granted_keys() {
  std::set<std::string> keys;
  const auto& table = tolvaro::manifest::testing::program_manifest().authority->table();
  for (const auto& [key, grants] : table.grants_by_command) {
    if (key.rfind("plugin:window|", 0) == 0 || key.rfind("plugin:webview|", 0) == 0) {
      keys.insert(key);
    }
  }
  return keys;
}

std::set<std::string> handled_keys() {
  std::set<std::string> keys;
  auto add = [&keys](std::string_view prefix, std::span<const Command> commands) {
    for (const auto& command : commands) {
      EXPECT_TRUE(keys.insert(std::string(prefix) + std::string(command.name)).second)
          << command.name << " is in the tables twice";
    }
  };
  add("plugin:window|", window_queries());
  add("plugin:window|", window_actions());
  add("plugin:webview|", webview_commands());
  return keys;
}

TEST(WindowCommands, EveryGrantedKeyHasAHandlerAndNoOtherCommandIsBuilt) {
  auto granted = granted_keys();
  EXPECT_EQ(granted.size(), 45u);
  EXPECT_EQ(handled_keys(), granted);
}

}  // namespace
}  // namespace platform::window
