// Copyright Tolvaro. Replacing a window's menu bar, and the window for what is shown over it.
#define G_LOG_DOMAIN "platform-window"

#include "platform/loop/main_queue.h"
#include "platform/window/manager.h"
#include "platform/window/window_impl.h"

namespace platform::window {

void WindowImpl::replace_menu(std::unique_ptr<menu::RealisedMenu> menu) {
  loop::assert_main_thread("Window::replace_menu");
  if (!alive_.load()) return;
  // The builder packed a box with the menu bar (if any) first and the web view after it.
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(window_.get()));
  if (menu_) {
    gtk_container_remove(GTK_CONTAINER(box), menu_->bar.get());
    gtk_window_remove_accel_group(gtk_window(), menu_->accel_group.get());
  }
  menu_ = std::move(menu);
  if (!menu_) return;
  gtk_box_pack_start(GTK_BOX(box), menu_->bar.get(), FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box), menu_->bar.get(), 0);
  gtk_window_add_accel_group(gtk_window(), menu_->accel_group.get());
  gtk_widget_show_all(menu_->bar.get());
}

Result<void> WindowManager::set_menu(std::string_view label,
                                     std::unique_ptr<menu::RealisedMenu> menu) {
  std::shared_ptr<WindowImpl> window;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) {
      return make_error("there is no window with label `" + std::string(label) + "`");
    }
    window = it->second;
  }
  window->replace_menu(std::move(menu));
  return {};
}

GtkWindow* WindowManager::gtk_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() || !it->second->alive() ? nullptr : it->second->gtk_window();
}

}  // namespace platform::window
