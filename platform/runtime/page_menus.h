// Copyright Tolvaro. Page menus on the windows: the application's menu bar, one window's menu
// bar, and context menus.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/menu/commands.h"
#include "platform/menu/gtk_menu.h"

namespace platform::runtime {

class Runtime;

class PageMenus : public menu::MenuHost {
 public:
  explicit PageMenus(Runtime& runtime) : runtime_(runtime) {}

  Result<void> set_app_menu(std::shared_ptr<menu::PageNode> menu) override;
  Result<void> set_window_menu(const std::string& label,
                               std::shared_ptr<menu::PageNode> menu) override;
  Result<void> popup(const std::string& label, std::shared_ptr<menu::PageNode> menu,
                     std::optional<menu::Position> at) override;

  // The page's application menu bar for a new window; null while the program's own is in place.
  std::unique_ptr<menu::RealisedMenu> app_menu_bar();
  // Builds every window's page menu bar again, after a page menu changed (main thread).
  void refresh();
  // The window `label` has closed: its own menu bar goes with it, so that a later window of the
  // same label starts with the application's (main thread).
  void window_closed(const std::string& label);

 private:
  std::unique_ptr<menu::RealisedMenu> realise(const menu::PageNode& menu);
  void show(const std::string& label);
  // Destroys the context menu `key` on a later turn (see popup()).
  void let_go_popup(GtkWidget* key);

  Runtime& runtime_;
  std::shared_ptr<menu::PageNode> app_menu_;
  std::map<std::string, std::shared_ptr<menu::PageNode>, std::less<>> window_menus_;
  // The context menu while it is open (at most one), and one that has just closed.
  std::vector<std::unique_ptr<menu::RealisedMenu>> popups_;
};

}  // namespace platform::runtime
