// Copyright Tolvaro. The notification service: desktop notifications for the program and its pages.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/app/service.h"
#include "platform/ipc/call.h"
#include "platform/notification/center.h"
#include "platform/notification/request.h"

namespace platform::notification {

struct NotificationOptions {
  std::optional<std::string> bus_address;  // replaces the session bus's address (tests)
  // Replace the application's event bus and window lookup (tests without a window layer).
  EmitFn emit;
  PageAliveFn page_alive;
};

// Kept in managed state. Page commands (namespace "notification"), each acting on the
// notifications of the calling web view:
//   notify {options}, show {options} (answers the id), batch {notifications: [options]}
//   (answers the ids), cancel {notifications: [id]}, remove_active {notifications: [id]},
//   get_pending, get_active, register_action_types {types}, register_listener {event}
//   (answers the event name to listen to), is_permission_granted, request_permission,
//   permission_state, check_permissions, create_channel {channel}, delete_channel {id},
//   list_channels.
// The records are those of options.h; every bus call is asynchronous on the main loop.
class NotificationService : public app::Service {
 public:
  explicit NotificationService(std::optional<std::string> bus_address = std::nullopt);
  explicit NotificationService(NotificationOptions options);
  ~NotificationService() override;

  std::string_view command_namespace() const override { return "notification"; }
  Result<void> init(app::AppHandle& app, const nlohmann::json& settings) override;
  bool handle_command(ipc::Call& call) override;
  void on_exit() override;

  // A request with every field empty, to be filled and shown.
  Request request() const { return Request(); }
  // Starts the display (a new notification that nobody follows) and succeeds at once; callable
  // from any thread.
  Result<void> show(Request request) const;

 private:
  void notify(ipc::Call& call);
  void show_one(ipc::Call& call);
  void batch(ipc::Call& call);
  void cancel(ipc::Call& call);
  void remove_active(ipc::Call& call);
  void get_pending(ipc::Call& call);
  void get_active(ipc::Call& call);
  void register_action_types(ipc::Call& call);
  void register_listener(ipc::Call& call);
  void is_permission_granted(ipc::Call& call);
  void permission_state(ipc::Call& call);
  void check_permissions(ipc::Call& call);
  void create_channel(ipc::Call& call);
  void delete_channel(ipc::Call& call);
  void list_channels(ipc::Call& call);
  // Asks the bus whether a server is there and answers the call with `answer(granted)`.
  void answer_permission(ipc::Call& call, nlohmann::json (*answer)(bool granted));

  NotificationOptions options_;
  std::shared_ptr<Center> center_;
};

}  // namespace platform::notification
