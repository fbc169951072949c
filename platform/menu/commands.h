// Copyright Tolvaro. The page commands of menus.
//
// new {kind, id?, text?, enabled?, accelerator?, checked?, icon?, item?, items?} -> {rid, id};
// create_default -> {rid, id}; append / prepend {rid, items}, insert {rid, items, position},
// remove {rid, item}, remove_at {rid, position} -> the removed entry or null; items {rid} and
// get {rid, id} -> entries {rid, id, kind}; popup {rid, label?, at?}; set_as_app_menu {rid};
// set_as_window_menu {rid, label?}; text / set_text, is_enabled / set_enabled, is_checked /
// set_checked, set_accelerator, set_icon on one entry. set_as_windows_menu_for_nsapp and
// set_as_help_menu_for_nsapp concern another desktop: null, and nothing happens.
#pragma once

#include <optional>
#include <string>

#include "platform/ipc/call.h"
#include "platform/menu/page_menu.h"

namespace platform::menu {

inline constexpr std::string_view kNamespace = "menu";

// A point in a window's content, in the unit the page gave.
struct Position {
  double x = 0;
  double y = 0;
  bool physical = false;  // device pixels; else logical (CSS) pixels
};

// What shows page menus; the runtime implements it over the windows.
class MenuHost {
 public:
  virtual ~MenuHost() = default;
  // The menu bar of every window, those opened later included.
  virtual Result<void> set_app_menu(std::shared_ptr<PageNode> menu) = 0;
  // The menu bar of one window.
  virtual Result<void> set_window_menu(const std::string& label,
                                       std::shared_ptr<PageNode> menu) = 0;
  // A context menu in the window, at the pointer or at `at`.
  virtual Result<void> popup(const std::string& label, std::shared_ptr<PageNode> menu,
                             std::optional<Position> at) = 0;
};

// Handles "plugin:menu|<command>"; false for an unknown command.
bool handle_command(ipc::Call& call, MenuHost& host);

// The page's menu object `key` names, of the calling web view.
Result<std::shared_ptr<PageNode>> read_node(const ipc::Call& call, std::string_view key = "rid");

}  // namespace platform::menu
