// Copyright Tolvaro. The tray service: the application's tray icons, kept by id, and the page
// commands of the icons that pages make ("plugin:tray|...").
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "platform/app/service.h"
#include "platform/ipc/call.h"
#include "platform/tray/tray.h"

namespace platform::tray {

// The namespace of the pages' tray commands ("plugin:tray|<command>").
inline constexpr std::string_view kNamespace = "tray";

class PageTray;

// Tray icons that pages may have at once, all pages together: a tray has room for a few icons
// of a program, and each icon takes memory and a place on the desktop's tray.
inline constexpr size_t kMaxPageIcons = 32;

// Kept in managed state under its own type; installed on the builder, or on first use through
// the functions below. The program's own icons stay for the life of the process; a page's go
// with the page.
class TrayService : public app::Service {
 public:
  // `libraries`: the indicator libraries to try, in order.
  explicit TrayService(std::vector<std::string> libraries = default_indicator_libraries());

  std::string_view command_namespace() const override { return kNamespace; }
  Result<void> init(app::AppHandle& app, const nlohmann::json& settings) override;
  bool handle_command(ipc::Call& call) override;
  // The icons' picture files go with the process, also those in directories pages chose.
  void on_exit() override;

  // Builds and shows an icon (main thread only). Its menu's selections go to the application's
  // menu listeners, and `spec.on_menu_event` joins them.
  Result<std::shared_ptr<TrayIcon>> create(const TrayIconSpec& spec);
  std::shared_ptr<TrayIcon> by_id(std::string_view id) const;

  // For the page commands (page_tray.cpp).
  Tray* tray() { return tray_.get(); }
  app::AppHandle& app() { return *app_; }
  bool page_made(std::string_view id) const { return page_icons_.count(std::string(id)) > 0; }
  size_t page_icon_count() const { return page_icons_.size(); }
  void add_page_icon(const std::shared_ptr<PageTray>& icon);
  void remove_page_icon(std::string_view id);

 private:
  // Builds the menus of the page's icons again after a page menu changed.
  void refresh_page_menus();

  std::vector<std::string> libraries_;
  std::optional<app::AppHandle> app_;
  std::unique_ptr<Tray> tray_;  // made by init()
  std::set<std::string> page_icons_;
  std::vector<std::weak_ptr<PageTray>> page_trays_;
};

// The page commands (page_tray.cpp); false for an unknown command.
bool handle_page_tray_command(TrayService& service, ipc::Call& call);

// The application's tray service, installed in managed state if it is not there yet.
std::shared_ptr<TrayService> tray_service(app::AppHandle& app);
// The builder of the shell's tray icon and the lookup by id, through tray_service().
Result<std::shared_ptr<TrayIcon>> build_tray_icon(app::AppHandle& app, const TrayIconSpec& spec);
std::shared_ptr<TrayIcon> tray_by_id(app::AppHandle& app, std::string_view id);

}  // namespace platform::tray
