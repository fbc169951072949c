// Copyright Tolvaro. The menu model realised as GTK widgets for one window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/base/gobject_ptr.h"
#include "platform/base/gsignal.h"
#include "platform/menu/model.h"

namespace platform::menu {

// One window's menu bar with its own accelerator group. The window packs `bar` and adds
// `accel_group`; the signal guards keep the item handlers for as long as this lives.
struct RealisedMenu {
  GObjectPtr<GtkWidget> bar;
  GObjectPtr<GtkAccelGroup> accel_group;
  std::vector<SignalGuard> signals;
};

// Builds the widgets (main thread). Choosing an own item, by click or by its chord, tells its
// hook (if any) and then calls `on_select` with the item's id. Predefined entries never call it.
std::unique_ptr<RealisedMenu> realise(const MenuBar& model,
                                      std::function<void(const std::string&)> on_select);
// A menu bar of any entries: submenus become its menus, items sit on the bar itself.
std::unique_ptr<RealisedMenu> realise_bar(const std::vector<Entry>& entries,
                                          std::function<void(const std::string&)> on_select);
// A GtkMenu of the entries, for a context menu: `bar` holds the GtkMenu.
std::unique_ptr<RealisedMenu> realise_popup(const std::vector<Entry>& entries,
                                            std::function<void(const std::string&)> on_select);

// The icon of a menu entry, scaled to the toolkit's menu icon size (main thread).
GObjectPtr<GdkPixbuf> menu_icon(const image::Image& image);

}  // namespace platform::menu
