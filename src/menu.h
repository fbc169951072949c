// Copyright Tolvaro. The menu bar and what its items do.
#pragma once

#include <string_view>
#include <variant>

#include "platform/base/result.h"
#include "platform/menu/model.h"
#include "src/shell.h"

namespace tolvaro {

// Builds the menu bar: File, Edit, View, Call, Window, Help. Stops at the first error of the
// menu toolkit and returns it unchanged.
platform::Result<platform::menu::MenuBar> build_menu(ShellHandle& app);

// Acts on the menu bar's ids (and "check-for-updates"); every other id does nothing.
void handle_menu_event(ShellHandle& app, const platform::menu::Selection& selection);

// What one menu id asks for, decided from the id alone.
struct SendMenuWord {
  std::string_view word;
};
struct ReloadMain {};
struct ForceReloadMain {};
using MenuAction = std::variant<std::monostate, SendMenuWord, ReloadMain, ForceReloadMain>;
MenuAction menu_action(std::string_view id);

// The script that sends the main window back to the hosted application's start address.
std::string force_reload_script();

}  // namespace tolvaro
