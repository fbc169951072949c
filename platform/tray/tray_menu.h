// Copyright Tolvaro. A tray icon's menu as the GtkMenu the indicator publishes.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <gtk/gtk.h>

#include "platform/menu/model.h"

namespace platform::tray {

// Where a menu selection of any icon goes (on the main thread).
using SelectionSink = std::function<void(const menu::Selection& selection)>;

// Builds the menu of `entries` (main thread). Choosing an item tells its hook, then `sink`.
// The predefined window and edit items are left out: they act on a focused window, which a tray
// menu does not have. The caller owns the floating reference of the result.
GtkWidget* make_tray_menu(const std::vector<menu::Entry>& entries,
                          std::shared_ptr<const SelectionSink> sink);

}  // namespace platform::tray
