// Copyright Tolvaro. The notification service: desktop notifications for the program and its pages.
#define G_LOG_DOMAIN "platform-notification"

#include "platform/notification/service.h"

#include <array>
#include <utility>

#include "platform/base/json.h"
#include "platform/loop/main_queue.h"
#include "platform/notification/options.h"
#include "platform/window/window.h"

namespace platform::notification {
namespace {

using nlohmann::json;
using Handler = void (NotificationService::*)(ipc::Call&);

const char* permission_text(bool granted) {
  return granted ? "granted" : "denied";
}

void answer(ipc::Call& call, const Result<void>& done) {
  if (done) return call.reply.resolve(nullptr);
  call.reply.reject(done.message());
}

}  // namespace

NotificationService::NotificationService(std::optional<std::string> bus_address)
    : NotificationService(NotificationOptions{std::move(bus_address), {}, {}}) {}

NotificationService::NotificationService(NotificationOptions options)
    : options_(std::move(options)) {}

NotificationService::~NotificationService() {
  if (center_) center_->shutdown();
}

Result<void> NotificationService::init(app::AppHandle& app, const nlohmann::json&) {
  EmitFn emit = options_.emit;
  if (!emit) {
    emit = [app](const std::string& webview, std::string_view event, json payload) {
      (void)app.events().emit_to(webview, event, platform::json::write_compact(payload));
    };
  }
  PageAliveFn alive = options_.page_alive;
  if (!alive) {
    alive = [app](const std::string& webview) { return app.window(webview) != nullptr; };
  }
  center_ = Center::create(options_.bus_address, executable_file_name(), std::move(emit),
                           std::move(alive));
  return {};
}

void NotificationService::on_exit() {
  if (center_) center_->shutdown();
}

Result<void> NotificationService::show(Request request) const {
  if (!center_) return make_error("the notification service is not initialised");
  std::weak_ptr<Center> weak = center_;
  loop::run_on_main([weak, request = std::move(request)] {
    if (auto center = weak.lock()) center->show_untracked(request);
  });
  return {};
}

bool NotificationService::handle_command(ipc::Call& call) {
  static constexpr std::array<std::pair<std::string_view, Handler>, 16> kCommands = {{
      {"notify", &NotificationService::notify},
      {"show", &NotificationService::show_one},
      {"batch", &NotificationService::batch},
      {"cancel", &NotificationService::cancel},
      {"remove_active", &NotificationService::remove_active},
      {"get_pending", &NotificationService::get_pending},
      {"get_active", &NotificationService::get_active},
      {"register_action_types", &NotificationService::register_action_types},
      {"register_listener", &NotificationService::register_listener},
      {"is_permission_granted", &NotificationService::is_permission_granted},
      {"request_permission", &NotificationService::permission_state},
      {"permission_state", &NotificationService::permission_state},
      {"check_permissions", &NotificationService::check_permissions},
      {"create_channel", &NotificationService::create_channel},
      {"delete_channel", &NotificationService::delete_channel},
      {"list_channels", &NotificationService::list_channels},
  }};
  for (const auto& [name, handler] : kCommands) {
    if (name != call.command) continue;
    if (!center_) {
      call.reply.reject("the notification service is not initialised");
    } else {
      (this->*handler)(call);
    }
    return true;
  }
  return false;
}

void NotificationService::notify(ipc::Call& call) {
  auto request = read_notify_options(call.command, call.payload);
  if (!request) return call.reply.reject(request.message());
  auto shown = center_->show(call.webview_label, std::move(*request));
  if (!shown) return call.reply.reject(shown.message());
  call.reply.resolve(nullptr);
}

void NotificationService::show_one(ipc::Call& call) {
  auto request = read_notify_options(call.command, call.payload);
  if (!request) return call.reply.reject(request.message());
  auto shown = center_->show(call.webview_label, std::move(*request));
  if (!shown) return call.reply.reject(shown.message());
  call.reply.resolve(*shown);
}

void NotificationService::batch(ipc::Call& call) {
  auto requests = read_batch(call.command, call.payload);
  if (!requests) return call.reply.reject(requests.message());
  // All or nothing: a record that names an unknown channel or action type, or more schedules
  // than the page may keep, shows none of them.
  if (auto checked = center_->check_all(call.webview_label, *requests); !checked) {
    return call.reply.reject(checked.message());
  }
  json ids = json::array();
  for (auto& request : *requests) {
    auto shown = center_->show(call.webview_label, std::move(request));
    if (!shown) return call.reply.reject(shown.message());
    ids.push_back(*shown);
  }
  call.reply.resolve(ids);
}

void NotificationService::cancel(ipc::Call& call) {
  auto ids = read_ids(call.command, call.payload);
  if (!ids) return call.reply.reject(ids.message());
  center_->cancel(call.webview_label, *ids);
  call.reply.resolve(nullptr);
}

void NotificationService::remove_active(ipc::Call& call) {
  auto ids = read_ids(call.command, call.payload);
  if (!ids) return call.reply.reject(ids.message());
  center_->remove_active(call.webview_label, *ids);
  call.reply.resolve(nullptr);
}

void NotificationService::get_pending(ipc::Call& call) {
  call.reply.resolve(center_->pending(call.webview_label));
}

void NotificationService::get_active(ipc::Call& call) {
  call.reply.resolve(center_->active(call.webview_label));
}

void NotificationService::register_action_types(ipc::Call& call) {
  auto types = read_action_types(call.command, call.payload);
  if (!types) return call.reply.reject(types.message());
  answer(call, center_->register_action_types(std::move(*types)));
}

void NotificationService::register_listener(ipc::Call& call) {
  auto event = read_listener_event(call.command, call.payload);
  if (!event) return call.reply.reject(event.message());
  call.reply.resolve(*event == "action" ? kActionEvent : kClosedEvent);
}

void NotificationService::answer_permission(ipc::Call& call, json (*answer)(bool granted)) {
  auto owned = std::make_shared<ipc::Call>(std::move(call));
  center_->has_server([owned, answer](bool granted) { owned->reply.resolve(answer(granted)); });
}

void NotificationService::is_permission_granted(ipc::Call& call) {
  answer_permission(call, [](bool granted) { return json(granted); });
}

void NotificationService::permission_state(ipc::Call& call) {
  answer_permission(call, [](bool granted) { return json(permission_text(granted)); });
}

void NotificationService::check_permissions(ipc::Call& call) {
  answer_permission(call, [](bool granted) { return json{{"display", permission_text(granted)}}; });
}

void NotificationService::create_channel(ipc::Call& call) {
  auto channel = read_channel(call.command, call.payload);
  if (!channel) return call.reply.reject(channel.message());
  answer(call, center_->set_channel(std::move(*channel)));
}

void NotificationService::delete_channel(ipc::Call& call) {
  auto id = args::read_string(call.command, "id", call.payload);
  if (!id) return call.reply.reject(id.message());
  answer(call, center_->delete_channel(*id));
}

void NotificationService::list_channels(ipc::Call& call) {
  call.reply.resolve(center_->channels());
}

}  // namespace platform::notification
