// Copyright Tolvaro. The menu model realised as GTK widgets for one window.
#define G_LOG_DOMAIN "platform-menu"

#include "platform/menu/gtk_menu.h"

#include "platform/loop/main_queue.h"

namespace platform::menu {
namespace {

using SelectFn = std::function<void(const std::string&)>;

// Walks a tree of menu entries and appends one GTK widget per shown entry to a menu shell.
// realise_bar and realise_popup create the shell through start, run a Builder over the entries and
// show the result; submenus recurse through add_entry. The accelerator group and the signal
// connections are collected in the RealisedMenu, which must outlive the Builder. The Builder
// itself can go once the tree is built, because the signal handlers copy what they need.
struct Builder {
  RealisedMenu& out;
  SelectFn on_select;

  void append(GtkWidget* shell, GtkWidget* child) {
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), child);
  }

  // The item's widget for its kind: a check item shows its state, an icon item its picture
  // beside the label.
  GtkWidget* item_widget(const Item& item) {
    if (item.kind == Item::Kind::Check) {
      GtkWidget* widget = gtk_check_menu_item_new_with_label(item.label.c_str());
      // Setting the state can emit "activate", so it has to happen before add_item connects its
      // handler. Otherwise building a checked item would count as the user choosing it.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
      return widget;
    }
    GtkWidget* widget = gtk_menu_item_new();
    GtkWidget* label = gtk_accel_label_new(item.label.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    // Ties the label to the item, so that it displays the accelerator add_item gives the widget
    // later.
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), widget);
    if (item.kind == Item::Kind::Icon && item.icon) {
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
      auto pixbuf = menu_icon(*item.icon);
      gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_pixbuf(pixbuf.get()));
      // The label takes all the width the picture leaves, which keeps the accelerator at the right
      // edge.
      gtk_box_pack_end(GTK_BOX(box), label, TRUE, TRUE, 0);
      gtk_container_add(GTK_CONTAINER(widget), box);
    } else {
      gtk_container_add(GTK_CONTAINER(widget), label);
    }
    return widget;
  }

  void add_item(GtkWidget* shell, const Item& item) {
    GtkWidget* widget = item_widget(item);
    gtk_widget_set_sensitive(widget, item.enabled);
    if (item.accelerator) {
      // Text that does not parse is passed over: the item still appears and works, only without a
      // chord.
      if (auto acc = parse_accelerator(*item.accelerator)) {
        gtk_widget_add_accelerator(widget, "activate", out.accel_group.get(), acc->key,
                                   GdkModifierType(acc->modifiers), GTK_ACCEL_VISIBLE);
      }
    }
    // Copied so that the handler does not depend on the model's Item, which may be gone by the
    // time the user chooses the entry.
    std::string id = item.id;
    SelectFn select = on_select;
    std::shared_ptr<const ItemHook> hook = item.hook;
    out.signals.push_back(
        connect<void(GtkMenuItem*)>(widget, "activate", [id, select, hook](GtkMenuItem* w) {
          if (hook) {
            // GTK flips a check item before it runs this handler, so this is the new state:
            // choosing an unchecked item reports true. For other items it is false.
            const bool checked =
                GTK_IS_CHECK_MENU_ITEM(w) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w));
            // The hook runs before select, so whatever it does with the new state is done when the
            // id is reported.
            hook->activated(checked);
          }
          select(id);
        }));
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
    // The entry's own text is shown literally, whereas the underscores in the built-in labels mark
    // the mnemonic letter. `label` is set by now, because the kinds without one have returned.
    GtkWidget* widget = item.text ? gtk_menu_item_new_with_label(item.text->c_str())
                                  : gtk_menu_item_new_with_mnemonic(label);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    if (GTK_IS_ACCEL_LABEL(child)) {
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, GDK_CONTROL_MASK);
    }
    append(shell, widget);
  }

  // Recurses through add_entry, one level per nested submenu, so the model must not contain a
  // cycle. The nested menu gets the same accelerator group as the rest of the tree.
  void add_submenu(GtkWidget* shell, const Submenu& submenu) {
    GtkWidget* header = gtk_menu_item_new_with_label(submenu.title.c_str());
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), out.accel_group.get());
    for (const auto& entry : submenu.entries) add_entry(menu, entry);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(header), menu);
    gtk_widget_set_sensitive(header, submenu.enabled);
    append(shell, header);
  }

  // Exactly one branch fits the entry's type. A null pointer in it is skipped and adds no widget.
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

namespace {

// Hands the shell and a new accelerator group to the result. For a popup, `bar` holds a GtkMenu,
// not a menu bar.
std::unique_ptr<RealisedMenu> start(GtkWidget* shell) {
  auto out = std::make_unique<RealisedMenu>();
  out->bar = GObjectPtr<GtkWidget>::adopt(shell);
  out->accel_group = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  return out;
}

}  // namespace

// Copies the pointers to the submenus, not the submenus, into a list of entries. The thread check
// is in realise_bar.
std::unique_ptr<RealisedMenu> realise(const MenuBar& model, SelectFn on_select) {
  std::vector<Entry> entries(model.submenus.begin(), model.submenus.end());
  return realise_bar(entries, std::move(on_select));
}

std::unique_ptr<RealisedMenu> realise_bar(const std::vector<Entry>& entries, SelectFn on_select) {
  loop::assert_main_thread("menu::realise");
  auto out = start(gtk_menu_bar_new());
  Builder builder{*out, std::move(on_select)};
  for (const auto& entry : entries) builder.add_entry(out->bar.get(), entry);
  // GTK widgets start hidden, so the bar and everything built under it are shown here.
  gtk_widget_show_all(out->bar.get());
  return out;
}

std::unique_ptr<RealisedMenu> realise_popup(const std::vector<Entry>& entries, SelectFn on_select) {
  loop::assert_main_thread("menu::realise_popup");
  auto out = start(gtk_menu_new());
  gtk_menu_set_accel_group(GTK_MENU(out->bar.get()), out->accel_group.get());
  Builder builder{*out, std::move(on_select)};
  for (const auto& entry : entries) builder.add_entry(out->bar.get(), entry);
  // On a GtkMenu this shows the entries but not the menu itself, so nothing pops up yet.
  gtk_widget_show_all(out->bar.get());
  return out;
}

// The result is a square of the theme's menu icon size, whatever the shape of the image. Rows are
// width * 4 bytes, one byte each for red, green, blue and alpha: 128 bytes for a width of 32.
GObjectPtr<GdkPixbuf> menu_icon(const image::Image& image) {
  // The pixbuf reads the image's pixels in place, and the scaled copy owns its own.
  auto pixels = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_data(image.rgba().data(), GDK_COLORSPACE_RGB, TRUE, 8, int(image.width()),
                               int(image.height()), int(image.width() * 4), nullptr, nullptr));
  // 16 stays in force if GTK has no size to give.
  int size = 16;
  gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, nullptr);
  return GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_scale_simple(pixels.get(), size, size, GDK_INTERP_BILINEAR));
}

}  // namespace platform::menu
