// Copyright Tolvaro. A tray icon's menu as a GtkMenu.
#define G_LOG_DOMAIN "platform-tray"

#include "platform/tray/tray_menu.h"

#include <type_traits>

#include "platform/menu/gtk_menu.h"

namespace platform::tray {
namespace {

using SharedSink = std::shared_ptr<const SelectionSink>;

// What one menu item's "activate" handler needs; owned by the signal connection.
struct Activation {
  SharedSink sink;
  std::string id;
  std::shared_ptr<const menu::ItemHook> hook;
};

void on_item_activate(GtkMenuItem* widget, gpointer data) noexcept {
  const auto* activation = static_cast<const Activation*>(data);
  try {
    if (activation->hook) {
      activation->hook->activated(GTK_IS_CHECK_MENU_ITEM(widget) &&
                                  gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)));
    }
    (*activation->sink)(menu::Selection{activation->id});
  } catch (...) {
    g_debug("a tray menu listener threw; the selection was dropped");
  }
}

void free_activation(gpointer data, GClosure*) noexcept {
  delete static_cast<Activation*>(data);
}

// Labels are set with mnemonics on, as the indicator's menu protocol reads "_" as a mnemonic
// mark; a literal underscore is therefore doubled.
std::string escape_mnemonic(std::string_view label) {
  std::string out;
  for (char c : label) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// The menu protocol carries a check mark for check items and a picture for image items only.
GtkWidget* item_widget(const menu::Item& item) {
  const std::string label = escape_mnemonic(item.label);
  if (item.kind == menu::Item::Kind::Check) {
    GtkWidget* widget = gtk_check_menu_item_new_with_mnemonic(label.c_str());
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
    return widget;
  }
  if (item.kind == menu::Item::Kind::Icon && item.icon) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* widget = gtk_image_menu_item_new_with_mnemonic(label.c_str());
    auto pixbuf = menu::menu_icon(*item.icon);
    gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(widget),
                                  gtk_image_new_from_pixbuf(pixbuf.get()));
    gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(widget), TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return widget;
  }
  return gtk_menu_item_new_with_mnemonic(label.c_str());
}

GtkWidget* make_item(const menu::Item& item, const SharedSink& sink) {
  GtkWidget* widget = item_widget(item);
  gtk_widget_set_sensitive(widget, item.enabled);
  g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate),
                        new Activation{sink, item.id, item.hook}, free_activation, GConnectFlags{});
  return widget;
}

// Null for an entry the tray menu leaves out: an empty pointer, and the predefined window and
// edit items.
GtkWidget* make_entry(const menu::Entry& entry, const SharedSink& sink) {
  return std::visit(
      [&](const auto& e) -> GtkWidget* {
        using T = std::decay_t<decltype(*e)>;
        if (!e) return nullptr;
        if constexpr (std::is_same_v<T, menu::Item>) {
          return make_item(*e, sink);
        } else if constexpr (std::is_same_v<T, menu::PredefinedItem>) {
          return e->kind == menu::Predefined::Separator ? gtk_separator_menu_item_new() : nullptr;
        } else {
          GtkWidget* widget = gtk_menu_item_new_with_mnemonic(escape_mnemonic(e->title).c_str());
          gtk_widget_set_sensitive(widget, e->enabled);
          gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), make_tray_menu(e->entries, sink));
          return widget;
        }
      },
      entry);
}

}  // namespace

GtkWidget* make_tray_menu(const std::vector<menu::Entry>& entries, SharedSink sink) {
  GtkWidget* menu = gtk_menu_new();
  for (const menu::Entry& entry : entries) {
    if (GtkWidget* widget = make_entry(entry, sink)) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
  }
  return menu;
}

}  // namespace platform::tray
