// Copyright Tolvaro. Replacing a window's menu bar, and the window for what is shown over it.
#define G_LOG_DOMAIN "platform-window"

#include "platform/window/manager.h"
#include "platform/window/window_impl.h"

namespace platform::window {

Result<void> WindowManager::set_menu(std::string_view label,
                                     std::unique_ptr<menu::RealisedMenu> menu) {
  auto window = find_impl(label);
  if (!window) return make_error("there is no window with label `" + std::string(label) + "`");
  window->replace_menu(std::move(menu));
  return {};
}

GtkWindow* WindowManager::gtk_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() || !it->second->alive() ? nullptr : it->second->gtk_window();
}

}  // namespace platform::window
