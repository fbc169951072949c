// Copyright Tolvaro. The native commands the hosted page calls.
#include "src/bridge.h"

#include <memory>

#include "platform/autostart/service.h"
#include "platform/notification/service.h"
#include "platform/opener/service.h"
#include "platform/updater/service.h"
#include "src/tray.h"
#include "src/windows.h"

namespace tolvaro {

using platform::Result;

// Carries out native commands for the hosted page, by way of the services and windows behind the
// shell handle. The synchronous ones return a Result that the dispatcher turns into the answer.
// The others own their Call and must answer it themselves exactly once, so a rejection is followed
// by a return before the final resolve.
Result<bool> get_autostart(ShellHandle& app) {
  return app.get<platform::autostart::AutostartService>()->is_enabled();
}

Result<void> set_autostart(ShellHandle& app, bool enabled) {
  auto autostart = app.get<platform::autostart::AutostartService>();
  return enabled ? autostart->enable() : autostart->disable();
}

// The tray is updated first; the launcher badge follows only while the main window exists. A count
// of 0 clears the badge, and a badge failure is dropped.
Result<void> set_unread_badge(ShellHandle& app, uint32_t count) {
  update_unread(app, count);
  if (auto main = app.window(kMainLabel)) {
    (void)main->set_badge(count == 0 ? std::nullopt : std::optional<int64_t>(count));
  }
  return {};
}

Result<void> open_mini_keypad(ShellHandle& app) {
  return show_mini_keypad(app);
}

bool is_web_address(std::string_view text) {
  return text.starts_with("http://") || text.starts_with("https://");
}

void open_external(platform::ipc::Call call) {
  auto url = platform::args::read_string(call.command, "url", call.payload);
  if (!url) return call.reply.reject(url.message());
  if (!is_web_address(*url)) return call.reply.reject("only http/https URLs allowed");
  auto opened = call.app.get<platform::opener::OpenerService>()->open_url(*url);
  if (!opened) return call.reply.reject(opened.message());
  call.reply.resolve(nullptr);
}

void check_for_updates(platform::ipc::Call call) {
  // The check runs on the main loop and joins one already in flight, so a server that stalls
  // holds no worker; the call is answered when the check ends.
  auto owned = std::make_shared<platform::ipc::Call>(std::move(call));
  auto updater = owned->app.get<platform::updater::UpdaterService>();
  updater->check([owned](platform::Result<std::optional<platform::updater::Update>> update) {
    if (!update) return owned->reply.reject(update.message());
    UpdateInfo info;
    if (*update) {
      info.available = true;
      info.version = (*update)->version_text();
      info.notes = (*update)->notes;
    }
    owned->reply.resolve_text(write_update_info(info));
  });
}

void show_notification(platform::ipc::Call call) {
  auto args = read_show_notification_args(call.command, call.payload);
  if (!args) return call.reply.reject(args.message());
  // Once the record is read the page hears null: whether the desktop shows the notification is
  // the desktop's business, and a display failure is dropped.
  if (auto service = call.app.get<platform::notification::NotificationService>()) {
    auto request = service->request();
    request.title(std::move(args->title)).body(std::move(args->body));
    if (args->icon) request.icon(std::move(*args->icon));
    if (args->sound) request.sound(std::move(*args->sound));
    (void)service->show(std::move(request));
  }
  // Reached without a notification service as well.
  call.reply.resolve(nullptr);
}

}  // namespace tolvaro
