// Copyright Tolvaro. The menu model realised as GTK widgets for one window.
#define G_LOG_DOMAIN "platform-menu"

#include "platform/menu/gtk_menu.h"

#include "platform/loop/main_queue.h"

namespace platform::menu {
namespace {

using SelectFn = std::function<void(const std::string&)>;

struct Builder {
  RealisedMenu& out;
  SelectFn on_select;

  void append(GtkWidget* shell, GtkWidget* child) {
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), child);
  }

  void add_item(GtkWidget* shell, const Item& item) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    if (item.accelerator) {
      if (auto acc = parse_accelerator(*item.accelerator)) {
        gtk_widget_add_accelerator(widget, "activate", out.accel_group.get(), acc->key,
                                   GdkModifierType(acc->modifiers), GTK_ACCEL_VISIBLE);
      }
    }
    std::string id = item.id;
    SelectFn select = on_select;
    out.signals.push_back(connect<void(GtkMenuItem*)>(widget, "activate",
                                                      [id, select](GtkMenuItem*) { select(id); }));
    append(shell, widget);
  }

  // Cut, copy, paste and select all show their usual chord, but the chord is not bound (the web
  // view handles those keys itself) and choosing the entry does nothing. The other predefined
  // kinds have no entry on this desktop.
  void add_predefined(GtkWidget* shell, const PredefinedItem& item) {
    const char* label = nullptr;
    guint key = 0;
    switch (item.kind) {
      case Predefined::Cut:
        label = "Cu_t", key = GDK_KEY_x;
        break;
      case Predefined::Copy:
        label = "_Copy", key = GDK_KEY_c;
        break;
      case Predefined::Paste:
        label = "_Paste", key = GDK_KEY_v;
        break;
      case Predefined::SelectAll:
        label = "Select _All", key = GDK_KEY_a;
        break;
      case Predefined::Separator:
        append(shell, gtk_separator_menu_item_new());
        return;
      default:
        return;
    }
    GtkWidget* widget = gtk_menu_item_new_with_mnemonic(label);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    if (GTK_IS_ACCEL_LABEL(child)) {
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, GDK_CONTROL_MASK);
    }
    append(shell, widget);
  }

  void add_submenu(GtkWidget* shell, const Submenu& submenu) {
    GtkWidget* header = gtk_menu_item_new_with_label(submenu.title.c_str());
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), out.accel_group.get());
    for (const auto& entry : submenu.entries) add_entry(menu, entry);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(header), menu);
    gtk_widget_set_sensitive(header, submenu.enabled);
    append(shell, header);
  }

  void add_entry(GtkWidget* shell, const Entry& entry) {
    if (auto* item = std::get_if<std::shared_ptr<const Item>>(&entry)) {
      if (*item) add_item(shell, **item);
    } else if (auto* pre = std::get_if<std::shared_ptr<const PredefinedItem>>(&entry)) {
      if (*pre) add_predefined(shell, **pre);
    } else if (auto* sub = std::get_if<std::shared_ptr<const Submenu>>(&entry)) {
      if (*sub) add_submenu(shell, **sub);
    }
  }
};

}  // namespace

std::unique_ptr<RealisedMenu> realise(const MenuBar& model, SelectFn on_select) {
  loop::assert_main_thread("menu::realise");
  auto out = std::make_unique<RealisedMenu>();
  out->bar = GObjectPtr<GtkWidget>::adopt(gtk_menu_bar_new());
  out->accel_group = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  Builder builder{*out, std::move(on_select)};
  for (const auto& submenu : model.submenus) {
    if (submenu) builder.add_submenu(out->bar.get(), *submenu);
  }
  gtk_widget_show_all(out->bar.get());
  return out;
}

}  // namespace platform::menu
