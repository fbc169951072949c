// Copyright Tolvaro. Page menus on the windows.
#define G_LOG_DOMAIN "platform-runtime"

#include "platform/runtime/page_menus.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>

#include "platform/loop/main_queue.h"
#include "platform/runtime/runtime.h"

namespace platform::runtime {
namespace {

// The web view inside a window built by the window service (a box of menu bar and web view).
GtkWidget* web_view_of(GtkWindow* window) {
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
  if (!GTK_IS_CONTAINER(box)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  GtkWidget* found = nullptr;
  for (GList* l = children; l != nullptr; l = l->next) {
    if (WEBKIT_IS_WEB_VIEW(l->data)) found = GTK_WIDGET(l->data);
  }
  g_list_free(children);
  return found;
}

}  // namespace

std::unique_ptr<menu::RealisedMenu> PageMenus::realise(const menu::PageNode& node) {
  return menu::realise_bar(node.snapshot(), [this](const std::string& id) {
    runtime_.menu_listeners.deliver(menu::Selection{id, true});
  });
}

std::unique_ptr<menu::RealisedMenu> PageMenus::app_menu_bar() {
  return app_menu_ ? realise(*app_menu_) : nullptr;
}

void PageMenus::show(const std::string& label) {
  auto own = window_menus_.find(label);
  const auto& node = own != window_menus_.end() ? own->second : app_menu_;
  if (node) (void)runtime_.windows->set_menu(label, realise(*node));
}

Result<void> PageMenus::set_app_menu(std::shared_ptr<menu::PageNode> node) {
  app_menu_ = std::move(node);
  window_menus_.clear();
  for (const auto& label : runtime_.windows->labels()) show(label);
  return {};
}

Result<void> PageMenus::set_window_menu(const std::string& label,
                                        std::shared_ptr<menu::PageNode> node) {
  if (!runtime_.windows->gtk_window(label)) {
    return make_error("there is no window with label `" + label + "`");
  }
  window_menus_[label] = std::move(node);
  show(label);
  return {};
}

void PageMenus::refresh() {
  const auto labels = runtime_.windows->labels();
  // Menus of windows that have closed go with them.
  for (auto it = window_menus_.begin(); it != window_menus_.end();) {
    it = std::find(labels.begin(), labels.end(), it->first) == labels.end()
             ? window_menus_.erase(it)
             : std::next(it);
  }
  for (const auto& label : labels) show(label);
}

void PageMenus::window_closed(const std::string& label) {
  window_menus_.erase(label);
}

// The toolkit chooses the item after the menu has closed, so the widgets go a turn later. The
// menu is destroyed, not only let go: its popup window holds it as well, and would keep it (and
// an X window) for the rest of the run.
void PageMenus::let_go_popup(GtkWidget* key) {
  loop::post_to_main([this, key] {
    auto it = std::find_if(popups_.begin(), popups_.end(),
                           [key](const auto& p) { return p->bar.get() == key; });
    if (it == popups_.end()) return;
    std::unique_ptr<menu::RealisedMenu> done = std::move(*it);
    popups_.erase(it);
    gtk_widget_destroy(done->bar.get());
  });
}

Result<void> PageMenus::popup(const std::string& label, std::shared_ptr<menu::PageNode> node,
                              std::optional<menu::Position> at) {
  GtkWindow* window = runtime_.windows->gtk_window(label);
  if (!window) return make_error("there is no window with label `" + label + "`");
  // One context menu at a time: one opened over another gets no pointer grab, so the user could
  // close neither of them; the one still open closes first.
  for (const auto& open : popups_) {
    gtk_menu_popdown(GTK_MENU(open->bar.get()));
    let_go_popup(open->bar.get());
  }
  auto realised = menu::realise_popup(node->snapshot(), [this](const std::string& id) {
    runtime_.menu_listeners.deliver(menu::Selection{id, true});
  });
  GtkMenu* shown = GTK_MENU(realised->bar.get());
  gtk_menu_attach_to_widget(shown, GTK_WIDGET(window), nullptr);
  GtkWidget* key = realised->bar.get();
  realised->signals.push_back(connect<void(GtkMenuShell*)>(
      key, "deactivate", [this, key](GtkMenuShell*) { let_go_popup(key); }));
  popups_.push_back(std::move(realised));
  GtkWidget* view = web_view_of(window);
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  int x = 0, y = 0;
  if (!at || view == nullptr) {
    // A page's call is no pointer event the toolkit could place the menu by: ask the pointer.
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
    gdk_window_get_device_position(surface, gdk_seat_get_pointer(seat), &x, &y, nullptr);
  } else {
    // The point is in the web view, as a page's clientX and clientY are.
    const double scale = at->physical ? gtk_widget_get_scale_factor(view) : 1;
    gtk_widget_translate_coordinates(view, GTK_WIDGET(window), int(std::lround(at->x / scale)),
                                     int(std::lround(at->y / scale)), &x, &y);
  }
  GdkRectangle rect = {x, y, 1, 1};
  gtk_menu_popup_at_rect(shown, surface, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         nullptr);
  return {};
}

}  // namespace platform::runtime
