// Copyright Tolvaro. Tray icons on the indicator host, with menus realised as GtkMenus.
#define G_LOG_DOMAIN "platform-tray"

#include "platform/tray/tray.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <map>

#include "platform/base/gobject_ptr.h"
#include "platform/base/gsignal.h"
#include "platform/loop/main_queue.h"
#include "platform/window/window.h"

namespace platform::tray {

// The indicator holds the menu; it goes first, then the menu is destroyed (which takes it off
// its internal toplevel window) and our reference dropped.
struct TrayIcon::Native {
  IndicatorApi api;
  GObjectPtr<GObject> indicator;
  GObjectPtr<GtkWidget> menu;
  std::vector<SignalGuard> menu_signals;
  std::shared_ptr<const SelectionSink> sink;
  std::shared_ptr<const menu::Submenu> entries;  // what the menu shows
  std::string icon_name;
  // The focus of the program's windows when the menu last opened, by label; kept until the
  // turn after it closed, so the choice made in it still reads it.
  std::map<std::string, bool, std::less<>> focus_at_open;
  bool menu_open = false;

  void describe(const std::string& text) const {
    if (indicator) api.set_icon_full(indicator.get(), icon_name.c_str(), text.c_str());
  }
  ~Native() {
    indicator.reset();
    menu_signals.clear();
    if (menu) gtk_widget_destroy(menu.get());
  }
};

namespace {

// Tells the icon's Native what the windows' focus was when its menu opened.
void watch_menu(TrayIcon::Native& native, const std::weak_ptr<TrayIcon::Native>& weak,
                std::optional<app::AppHandle> app);

}  // namespace

TrayIcon::TrayIcon() : native_(std::make_shared<Native>()) {}

TrayIcon::~TrayIcon() {
  if (!icon_path_.empty()) (void)g_unlink(icon_path_.c_str());
}

Result<void> TrayIcon::check_alive() const {
  if (removed_) return make_error("the tray icon `" + id_ + "` has been removed");
  return {};
}

Result<void> TrayIcon::set_tooltip(std::string text) {
  {
    std::lock_guard lock(tooltip_mutex_);
    tooltip_ = std::move(text);
  }
  if (loop::on_main_thread()) {
    native_->describe(tooltip());
    return {};
  }
  // The posted update reads the text when it runs, so updates that cross on their way to the
  // main loop still leave the latest text on the icon. The icon and its Native go on the main
  // thread only, so a Native that is still there has its icon too.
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

std::optional<bool> TrayIcon::focused_when_menu_opened(std::string_view label) const {
  auto it = native_->focus_at_open.find(label);
  if (it == native_->focus_at_open.end()) return std::nullopt;
  return it->second;
}

std::string TrayIcon::next_stem() {
  const std::string stem = icon_file_stem(id_);
  return icon_serial_++ == 0 ? stem : stem + "-" + std::to_string(icon_serial_);
}

Result<void> TrayIcon::write_icon(const Image& image, const std::string& dir) {
  Result<std::vector<uint8_t>> png = encode_png(image);
  if (!png) return png.error();
  return place_picture(dir, std::string(png->begin(), png->end()));
}

Result<void> TrayIcon::place_picture(const std::string& dir, const std::string& png) {
  // The private directory is the tray's alone (files left there by an earlier run are its
  // own); any other one is the user's, whose files stay as they are.
  constexpr int kNamesTried = 100;
  const bool own = dir == default_dir_;
  std::string stem, path;
  for (int tried = 0; path.empty(); ++tried) {
    if (tried == kNamesTried) {
      return make_error("cannot write the tray icon file: " + dir +
                        " already holds files of every name tried for it");
    }
    stem = icon_file_stem(next_stem());
    const std::string candidate = dir + "/" + stem + ".png";
    if (own) {
      GError* raw = nullptr;
      if (!g_file_set_contents_full(candidate.c_str(), png.data(), gssize(png.size()),
                                    G_FILE_SET_CONTENTS_CONSISTENT, 0600, &raw)) {
        GErrorPtr error(raw);
        return make_error("cannot write the tray icon file: " + std::string(error->message));
      }
      path = candidate;
    } else {
      Result<bool> made = write_new_file(candidate, png);
      if (!made) return made.error();
      if (*made) path = candidate;
    }
  }
  if (!icon_path_.empty() && icon_path_ != path) (void)g_unlink(icon_path_.c_str());
  icon_path_ = std::move(path);
  icon_dir_ = dir;
  native_->icon_name = stem;
  if (native_->indicator) {
    native_->api.set_icon_theme_path(native_->indicator.get(), dir.c_str());
    native_->describe(tooltip());
  }
  return {};
}

Result<void> TrayIcon::set_icon(const Image& image) {
  loop::assert_main_thread("TrayIcon::set_icon");
  if (auto alive = check_alive(); !alive) return alive;
  return write_icon(image, icon_dir_);
}

Result<void> TrayIcon::set_icon_dir(std::optional<std::string> dir) {
  loop::assert_main_thread("TrayIcon::set_icon_dir");
  if (auto alive = check_alive(); !alive) return alive;
  const std::string target = dir.value_or(default_dir_);
  if (dir) {
    if (auto ok = check_icon_dir(*dir); !ok) return ok;
  }
  if (target == icon_dir_) return {};
  // The picture moves: read it back from the file it is in now.
  GError* raw = nullptr;
  gchar* contents = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(icon_path_.c_str(), &contents, &size, &raw)) {
    GErrorPtr error(raw);
    return make_error("cannot move the tray icon file: " + std::string(error->message));
  }
  GFreePtr<gchar> owned(contents);
  return place_picture(target, std::string(contents, size));
}

Result<void> TrayIcon::set_menu(std::shared_ptr<const menu::Submenu> entries) {
  loop::assert_main_thread("TrayIcon::set_menu");
  if (auto alive = check_alive(); !alive) return alive;
  static const std::vector<menu::Entry> kNoEntries;
  native_->entries = std::move(entries);
  auto old = std::move(native_->menu);
  native_->menu_signals.clear();
  native_->menu = GObjectPtr<GtkWidget>::ref(
      make_tray_menu(native_->entries ? native_->entries->entries : kNoEntries, native_->sink));
  gtk_widget_show_all(native_->menu.get());  // the host is sent visible items only
  watch_menu(*native_, native_, app_);
  if (native_->indicator)
    native_->api.set_menu(native_->indicator.get(), GTK_MENU(native_->menu.get()));
  if (old) gtk_widget_destroy(old.get());
  return {};
}

Result<void> TrayIcon::set_title(std::optional<std::string> title) {
  loop::assert_main_thread("TrayIcon::set_title");
  if (auto alive = check_alive(); !alive) return alive;
  title_ = std::move(title);
  if (native_->indicator) {
    const char* text = title_ ? title_->c_str() : "";
    native_->api.set_title(native_->indicator.get(), text);
    native_->api.set_label(native_->indicator.get(), text, text);
  }
  return {};
}

Result<void> TrayIcon::set_visible(bool visible) {
  loop::assert_main_thread("TrayIcon::set_visible");
  if (auto alive = check_alive(); !alive) return alive;
  visible_ = visible;
  if (native_->indicator) {
    native_->api.set_status(native_->indicator.get(),
                            visible ? IndicatorApi::kStatusActive : IndicatorApi::kStatusPassive);
  }
  return {};
}

void TrayIcon::realise() {
  if (removed_ || native_->indicator) return;
  Native& n = *native_;
  void* made = n.api.new_with_path(id_.c_str(), n.icon_name.c_str(),
                                   IndicatorApi::kCategoryApplicationStatus, icon_dir_.c_str());
  if (made == nullptr) {
    g_debug("the indicator library made no tray icon for %s", id_.c_str());
    return;
  }
  n.indicator = GObjectPtr<GObject>::adopt(G_OBJECT(made));
  n.describe(tooltip());
  n.api.set_menu(made, GTK_MENU(n.menu.get()));
  if (title_) {
    n.api.set_title(made, title_->c_str());
    n.api.set_label(made, title_->c_str(), title_->c_str());
  }
  n.api.set_status(made, visible_ ? IndicatorApi::kStatusActive : IndicatorApi::kStatusPassive);
}

namespace {

void watch_menu(TrayIcon::Native& native, const std::weak_ptr<TrayIcon::Native>& weak,
                std::optional<app::AppHandle> app) {
  GtkWidget* menu = native.menu.get();
  native.menu_signals.push_back(connect<void(GtkWidget*)>(menu, "show", [weak, app](GtkWidget*) {
    auto alive = weak.lock();
    if (!alive || !app) return;
    alive->menu_open = true;
    alive->focus_at_open.clear();
    for (const auto& label : app->window_labels()) {
      auto window = app->window(label);
      auto focused = window ? window->is_focused() : Result<bool>(make_error("gone"));
      alive->focus_at_open[label] = focused.ok() && *focused;
    }
  }));
  native.menu_signals.push_back(connect<void(GtkWidget*)>(menu, "hide", [weak](GtkWidget*) {
    if (auto alive = weak.lock()) alive->menu_open = false;
    // The item is chosen after the menu has hidden; the record goes on the turn after.
    loop::post_to_main([weak] {
      if (auto alive = weak.lock(); alive && !alive->menu_open) alive->focus_at_open.clear();
    });
  }));
}

}  // namespace

// ---- The tray ---------------------------------------------------------------------------------

// The session bus connection the indicators share, asked for without waiting. The request's
// callback holds only a weak reference, and the tray cancels the request when it goes.
struct Tray::Bus {
  GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  GObjectPtr<GDBusConnection> connection;
  bool answered = false;
  std::vector<std::weak_ptr<TrayIcon>> waiting;

  void realise_waiting() {
    auto icons = std::move(waiting);
    for (const auto& weak : icons) {
      if (auto icon = weak.lock()) icon->realise();
    }
  }
};

namespace {

void on_bus(GObject*, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<std::weak_ptr<Tray::Bus>> owner(static_cast<std::weak_ptr<Tray::Bus>*>(data));
  GError* raw = nullptr;
  auto connection = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, &raw));
  GErrorPtr error(raw);
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto bus = owner->lock();
  if (!bus) return;
  // Without a bus the icons are still made: the indicator then shows them another way, or not.
  if (error) g_debug("no session bus for the tray icons: %s", error->message);
  bus->connection = std::move(connection);
  bus->answered = true;
  try {
    bus->realise_waiting();
  } catch (...) {
    g_debug("making a waiting tray icon threw");
  }
}

}  // namespace

Tray::Tray(std::string icon_dir_name, std::vector<std::string> libraries)
    : icon_dir_name_(std::move(icon_dir_name)), libraries_(std::move(libraries)) {}

Tray::~Tray() {
  if (bus_) g_cancellable_cancel(bus_->cancellable.get());
}

Result<const IndicatorApi*> Tray::api() {
  if (!api_) api_ = load_indicator(libraries_);
  if (!*api_) return api_->error();
  return &api_->value();
}

// The indicator asks for the shared session connection and watches the host's name side by
// side; when the name's answer comes back first it builds its host proxy without a connection
// and the icon never registers. With the connection already made, its answer comes first.
void Tray::connect_bus() {
  if (bus_) return;
  bus_ = std::make_shared<Bus>();
  g_bus_get(G_BUS_TYPE_SESSION, bus_->cancellable.get(), on_bus, new std::weak_ptr<Bus>(bus_));
}

Result<std::shared_ptr<TrayIcon>> Tray::create(const TrayIconSpec& spec, SelectionSink sink,
                                               std::optional<app::AppHandle> app) {
  loop::assert_main_thread("Tray::create");
  if (spec.id.empty()) return make_error("a tray icon needs an id");
  if (by_id(spec.id)) return make_error("a tray icon with id `" + spec.id + "` already exists");
  Result<const IndicatorApi*> loaded = api();
  if (!loaded) return loaded.error();
  Result<std::string> dir = private_dir(icon_dir_name_);
  if (!dir) return dir.error();

  std::shared_ptr<TrayIcon> icon(new TrayIcon());
  icon->id_ = spec.id;
  icon->tooltip_ = spec.tooltip;
  icon->title_ = spec.title;
  icon->icon_is_template_ = spec.icon_is_template;
  icon->menu_on_left_click_ = spec.menu_on_left_click;
  icon->on_icon_event_ = spec.on_icon_event;
  icon->app_ = std::move(app);
  icon->default_dir_ = *dir;
  icon->native_->api = **loaded;
  icon->native_->sink = std::make_shared<const SelectionSink>(std::move(sink));
  if (auto written = icon->write_icon(spec.icon, *dir); !written) return written.error();
  (void)icon->set_menu(spec.menu);
  {
    std::lock_guard lock(icons_mutex_);
    icons_.emplace(spec.id, icon);
  }
  connect_bus();
  if (bus_->answered) {
    icon->realise();
  } else {
    bus_->waiting.push_back(icon);
  }
  return icon;
}

std::shared_ptr<TrayIcon> Tray::by_id(std::string_view id) const {
  std::lock_guard lock(icons_mutex_);
  auto it = icons_.find(id);
  return it == icons_.end() ? nullptr : it->second;
}

void Tray::remove_files() {
  loop::assert_main_thread("Tray::remove_files");
  std::lock_guard lock(icons_mutex_);
  for (const auto& [id, icon] : icons_) {
    if (!icon->icon_path_.empty()) (void)g_unlink(icon->icon_path_.c_str());
    icon->icon_path_.clear();
  }
}

bool Tray::remove(std::string_view id) {
  loop::assert_main_thread("Tray::remove");
  std::shared_ptr<TrayIcon> icon;
  {
    std::lock_guard lock(icons_mutex_);
    auto it = icons_.find(id);
    if (it == icons_.end()) return false;
    icon = std::move(it->second);
    icons_.erase(it);
  }
  // Whoever still holds the icon keeps an object that shows nothing; the host drops the item
  // when the indicator goes, and its picture file goes now (nothing writes it again).
  icon->removed_ = true;
  if (!icon->icon_path_.empty()) (void)g_unlink(icon->icon_path_.c_str());
  icon->icon_path_.clear();
  auto native = std::move(icon->native_);
  icon->native_ = std::make_shared<TrayIcon::Native>();
  return true;
}

}  // namespace platform::tray
