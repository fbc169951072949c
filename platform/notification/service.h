// Copyright Tolvaro. The notification service: desktop notifications for the program and its pages.
#pragma once

#include <optional>

#include "platform/app/service.h"
#include "platform/ipc/call.h"
#include "platform/notification/notifier.h"

namespace platform::notification {

// Kept in managed state. Page commands (namespace "notification"): "notify" (an "options"
// object: "title", "body", "icon", "sound"), "is_permission_granted" (true) and
// "request_permission" ("granted"); the service's other commands are unknown to it.
class NotificationService : public app::Service {
 public:
  // `bus_address` replaces the session bus's address (tests).
  explicit NotificationService(std::optional<std::string> bus_address = std::nullopt)
      : bus_address_(std::move(bus_address)) {}

  std::string_view command_namespace() const override { return "notification"; }
  Result<void> init(app::AppHandle& app, const nlohmann::json& settings) override;
  bool handle_command(ipc::Call& call) override;

  // A request with every field empty, to be filled and shown.
  Request request() const { return Request(); }
  // Starts the display on the task runtime and succeeds at once.
  Result<void> show(Request request) const;

 private:
  std::optional<std::string> bus_address_;
  std::optional<Notifier> notifier_;
};

}  // namespace platform::notification
