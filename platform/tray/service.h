// Copyright Tolvaro. The tray service: the application's tray icons, kept by id.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/app/service.h"
#include "platform/ipc/call.h"
#include "platform/tray/tray.h"

namespace platform::tray {

// Kept in managed state under its own type; installed on the builder, or on first use through
// the functions below. Icons stay for the life of the process.
class TrayService : public app::Service {
 public:
  // `libraries`: the indicator libraries to try, in order.
  explicit TrayService(std::vector<std::string> libraries = default_indicator_libraries());

  Result<void> init(app::AppHandle& app, const nlohmann::json& settings) override;

  // Builds and shows an icon (main thread only; it stands when the call returns). Its menu's
  // selections go to the application's menu listeners, and `spec.on_menu_event` joins them.
  Result<std::shared_ptr<TrayIcon>> create(const TrayIconSpec& spec);
  std::shared_ptr<TrayIcon> by_id(std::string_view id) const;

 private:
  std::vector<std::string> libraries_;
  std::optional<app::AppHandle> app_;
  std::unique_ptr<Tray> tray_;  // made by init()
};

// The application's tray service, installed in managed state if it is not there yet.
std::shared_ptr<TrayService> tray_service(app::AppHandle& app);
// The builder of the shell's tray icon and the lookup by id, through tray_service().
Result<std::shared_ptr<TrayIcon>> build_tray_icon(app::AppHandle& app, const TrayIconSpec& spec);
std::shared_ptr<TrayIcon> tray_by_id(app::AppHandle& app, std::string_view id);

}  // namespace platform::tray
