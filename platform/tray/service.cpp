// Copyright Tolvaro. The tray service as an application service.
#define G_LOG_DOMAIN "platform-tray"

#include "platform/tray/service.h"

#include "platform/app/description.h"
#include "platform/loop/main_queue.h"
#include "platform/menu/page_menu.h"
#include "platform/tray/page_tray.h"

namespace platform::tray {

TrayService::TrayService(std::vector<std::string> libraries) : libraries_(std::move(libraries)) {}

Result<void> TrayService::init(app::AppHandle& app, const nlohmann::json&) {
  // create() and the page commands read app_ without testing it, so it is set before tray_, whose
  // presence create() takes as the sign that init() has run. Making the Tray loads no library yet;
  // its first create() does.
  app_ = app;
  // The icon files live in a directory of this application's own, named by its identifier.
  tray_ = std::make_unique<Tray>(app.description().identifier + "-tray", libraries_);
  menu::registry(app)->add_listener([this] { refresh_page_menus(); });
  return {};
}

void TrayService::on_exit() {
  // The process ends on the main thread, where the icons live; elsewhere they are left alone.
  if (tray_ && loop::on_main_thread()) tray_->remove_files();
}

bool TrayService::handle_command(ipc::Call& call) {
  return handle_page_tray_command(*this, call);
}

Result<std::shared_ptr<TrayIcon>> TrayService::create(const TrayIconSpec& spec) {
  if (!tray_) return make_error("the tray service has not been started");
  // Tested here so that a caller on another thread gets an error back, ahead of the assertion in
  // Tray::create.
  if (!loop::on_main_thread()) return make_error("tray icons are made on the main thread");
  app::AppHandle app = *app_;
  // The sink rebuilds the selection with this icon's own made_by_page flag, so the flag follows
  // who made the icon and not what the menu reports.
  auto icon = tray_->create(
      spec,
      [app, from_page = spec.made_by_page](const menu::Selection& selection) {
        app.deliver_menu_selection(menu::Selection{selection.id, from_page});
      },
      app);
  // Added only once the icon exists, so a failed create leaves no listener behind.
  if (icon && spec.on_menu_event) app.add_menu_listener(spec.on_menu_event);
  return icon;
}

std::shared_ptr<TrayIcon> TrayService::by_id(std::string_view id) const {
  return tray_ ? tray_->by_id(id) : nullptr;
}

void TrayService::add_page_icon(const std::shared_ptr<PageTray>& icon) {
  // The id set answers page_made() and the count. The list beside it is weak so that it does not
  // keep a closed page's icon alive.
  page_icons_.insert(icon->icon->id());
  page_trays_.push_back(icon);
}

void TrayService::remove_page_icon(std::string_view id) {
  // Only ids in the set get past this line, so the program's own icons cannot be removed this way,
  // and a second removal of the same id does nothing.
  if (page_icons_.erase(std::string(id)) == 0) return;
  if (tray_) (void)tray_->remove(id);
}

void TrayService::refresh_page_menus() {
  std::erase_if(page_trays_, [](const auto& weak) { return weak.expired(); });
  for (const auto& weak : page_trays_) {
    auto page = weak.lock();
    // A handle can outlive its icon after remove_by_id, and an icon made without a menu has
    // nothing to rebuild.
    if (!page || !page->menu || page->icon->removed()) continue;
    auto entries = std::make_shared<menu::Submenu>();
    entries->entries = page->menu->snapshot();
    (void)page->icon->set_menu(std::move(entries));
  }
}

std::shared_ptr<TrayService> tray_service(app::AppHandle& app) {
  if (auto found = app.get<TrayService>()) return found;
  // init() runs before the service is stored, so the one stored here already has its Tray.
  auto made = std::make_shared<TrayService>();
  (void)made->init(app, nullptr);
  // Another thread may have stored one first; the stored one is the application's.
  app.state().manage<TrayService>(made);
  return app.get<TrayService>();
}

Result<std::shared_ptr<TrayIcon>> build_tray_icon(app::AppHandle& app, const TrayIconSpec& spec) {
  return tray_service(app)->create(spec);
}

std::shared_ptr<TrayIcon> tray_by_id(app::AppHandle& app, std::string_view id) {
  // A lookup does not install the service: without one there are no icons, and the answer is null.
  auto service = app.get<TrayService>();
  return service ? service->by_id(id) : nullptr;
}

}  // namespace platform::tray
