// Copyright Tolvaro. Tray icons on the indicator host, with menus realised as GtkMenus.
#include "platform/tray/tray.h"

#include <gtk/gtk.h>

#include <thread>
#include <type_traits>

#include "platform/base/gobject_ptr.h"
#include "platform/loop/main_queue.h"

namespace platform::tray {
namespace {

using SharedSink = std::shared_ptr<const Tray::SelectionSink>;

// What one menu item's "activate" handler needs; owned by the signal connection.
struct Activation {
  SharedSink sink;
  std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) noexcept {
  const auto* activation = static_cast<const Activation*>(data);
  try {
    (*activation->sink)(menu::Selection{activation->id});
  } catch (...) {
    // A failing listener must not unwind into GTK.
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

GtkWidget* make_menu(const std::vector<menu::Entry>& entries, const SharedSink& sink);

GtkWidget* make_item(const menu::Item& item, const SharedSink& sink) {
  GtkWidget* widget = gtk_menu_item_new_with_mnemonic(escape_mnemonic(item.label).c_str());
  gtk_widget_set_sensitive(widget, item.enabled);
  g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate),
                        new Activation{sink, item.id}, free_activation, GConnectFlags{});
  return widget;
}

// Null for an entry the tray menu leaves out: an empty pointer, and the predefined window and
// edit items, which act on a focused window that a tray menu does not have.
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
          gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), make_menu(e->entries, sink));
          return widget;
        }
      },
      entry);
}

GtkWidget* make_menu(const std::vector<menu::Entry>& entries, const SharedSink& sink) {
  GtkWidget* menu = gtk_menu_new();
  for (const menu::Entry& entry : entries) {
    if (GtkWidget* widget = make_entry(entry, sink)) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
  }
  return menu;
}

}  // namespace

// The indicator holds the menu; it goes first, then the menu is destroyed (which takes it off
// its internal toplevel window) and our reference dropped.
struct TrayIcon::Native {
  GObjectPtr<GObject> indicator;
  GObjectPtr<GtkWidget> menu;
  decltype(IndicatorApi::set_icon_full) set_icon_full = nullptr;
  std::string icon_name;
  std::thread::id owner;  // the thread that made the indicator, the only one that touches it

  void describe(const std::string& text) const {
    if (indicator) set_icon_full(indicator.get(), icon_name.c_str(), text.c_str());
  }
  ~Native() {
    indicator.reset();
    if (menu) gtk_widget_destroy(menu.get());
  }
};

TrayIcon::TrayIcon() : native_(std::make_shared<Native>()) {}

TrayIcon::~TrayIcon() = default;

Result<void> TrayIcon::set_tooltip(std::string text) {
  {
    std::lock_guard lock(tooltip_mutex_);
    tooltip_ = std::move(text);
  }
  if (!native_->indicator) return {};
  if (std::this_thread::get_id() == native_->owner) {
    native_->describe(tooltip());
    return {};
  }
  // The posted update reads the text when it runs, so updates that cross on their way to the
  // main loop still leave the latest text on the icon.
  std::weak_ptr<Native> native = native_;
  auto* self = this;
  loop::post_to_main([native, self] {
    if (auto alive = native.lock()) alive->describe(self->tooltip());
  });
  return {};
}

std::string TrayIcon::tooltip() const {
  std::lock_guard lock(tooltip_mutex_);
  return tooltip_;
}

void TrayIcon::dispatch(const IconEvent& event) {
  if (on_icon_event_) on_icon_event_(*this, event);
}

Tray::Tray(std::string icon_dir_name, std::vector<std::string> libraries)
    : icon_dir_name_(std::move(icon_dir_name)), libraries_(std::move(libraries)) {}

Tray::~Tray() = default;

Result<const IndicatorApi*> Tray::api() {
  if (!api_) api_ = load_indicator(libraries_);
  if (!*api_) return api_->error();
  return &api_->value();
}

Result<std::shared_ptr<TrayIcon>> Tray::create(const TrayIconSpec& spec, SelectionSink sink,
                                               std::optional<app::AppHandle> app) {
  if (spec.id.empty()) return make_error("a tray icon needs an id");
  if (by_id(spec.id)) return make_error("a tray icon with id `" + spec.id + "` already exists");
  Result<const IndicatorApi*> loaded = api();
  if (!loaded) return loaded.error();
  const IndicatorApi& lib = **loaded;
  Result<std::string> dir = private_dir(icon_dir_name_);
  if (!dir) return dir.error();
  Result<std::string> path = write_icon_png(*dir, spec.id, spec.icon);
  if (!path) return path.error();

  // The indicator asks for the shared session connection and watches the host's name side by
  // side; when the name's answer comes back first it builds its host proxy without a connection
  // and the icon never registers. With the connection already made, its answer comes first.
  if (!session_bus_) {
    session_bus_ =
        GObjectPtr<GObject>::adopt(G_OBJECT(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)));
  }
  std::shared_ptr<TrayIcon> icon(new TrayIcon());
  void* made = lib.new_with_path(spec.id.c_str(), icon_file_stem(spec.id).c_str(),
                                 IndicatorApi::kCategoryApplicationStatus, dir->c_str());
  if (made == nullptr) return make_error("the indicator library made no tray icon");
  icon->native_->indicator = GObjectPtr<GObject>::adopt(G_OBJECT(made));
  icon->native_->set_icon_full = lib.set_icon_full;
  icon->native_->icon_name = icon_file_stem(spec.id);
  icon->native_->owner = std::this_thread::get_id();
  icon->native_->describe(spec.tooltip);
  void* indicator = made;
  static const std::vector<menu::Entry> kNoEntries;
  auto shared_sink = std::make_shared<const SelectionSink>(std::move(sink));
  icon->native_->menu = GObjectPtr<GtkWidget>::ref(
      make_menu(spec.menu ? spec.menu->entries : kNoEntries, shared_sink));
  GtkWidget* menu = icon->native_->menu.get();
  gtk_widget_show_all(menu);  // the host is sent visible items only
  lib.set_menu(indicator, GTK_MENU(menu));
  if (spec.title) {
    lib.set_title(indicator, spec.title->c_str());
    lib.set_label(indicator, spec.title->c_str(), spec.title->c_str());
  }
  lib.set_status(indicator, IndicatorApi::kStatusActive);

  icon->id_ = spec.id;
  icon->tooltip_ = spec.tooltip;
  icon->title_ = spec.title;
  icon->icon_is_template_ = spec.icon_is_template;
  icon->menu_on_left_click_ = spec.menu_on_left_click;
  icon->icon_path_ = std::move(*path);
  icon->on_icon_event_ = spec.on_icon_event;
  icon->app_ = std::move(app);
  std::lock_guard lock(icons_mutex_);
  icons_.emplace(spec.id, icon);
  return icon;
}

std::shared_ptr<TrayIcon> Tray::by_id(std::string_view id) const {
  std::lock_guard lock(icons_mutex_);
  auto it = icons_.find(id);
  return it == icons_.end() ? nullptr : it->second;
}

}  // namespace platform::tray
