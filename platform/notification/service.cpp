// Copyright Tolvaro. The notification service: desktop notifications for the program and its pages.
#include "platform/notification/service.h"

#include "platform/loop/tasks.h"
#include "platform/notification/options.h"

namespace platform::notification {

Result<void> NotificationService::init(app::AppHandle&, const nlohmann::json&) {
  notifier_.emplace(
      executable_file_name(), [](std::function<void()> task) { loop::spawn(std::move(task)); },
      bus_address_);
  return {};
}

Result<void> NotificationService::show(Request request) const {
  if (!notifier_) return make_error("the notification service is not initialised");
  return notifier_->show(std::move(request));
}

bool NotificationService::handle_command(ipc::Call& call) {
  if (call.command == "is_permission_granted") {
    call.reply.resolve(true);
  } else if (call.command == "request_permission") {
    call.reply.resolve("granted");
  } else if (call.command == "notify") {
    auto request = read_notify_options(call.command, call.payload);
    if (!request) {
      call.reply.reject(request.message());
      return true;
    }
    auto shown = show(std::move(*request));
    if (shown) {
      call.reply.resolve(nullptr);
    } else {
      call.reply.reject(shown.message());
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace platform::notification
