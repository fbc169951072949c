// Copyright Tolvaro. The autostart service: launch at login, for the program and its pages.
#include "platform/autostart/service.h"
#include "platform/app/description.h"

#include <memory>

#include "platform/loop/tasks.h"

namespace platform::autostart {
namespace {

// Lets pages and the program switch launch at login on or off and query it. init() builds the
// entry's description once, and the three operations work through it, failing or reading false
// until then. Page commands run the same operations on a worker thread and answer from there.
Error not_initialised() {
  return make_error("the autostart service is not initialised");
}

}  // namespace

AutostartService::AutostartService(std::vector<std::string> args, std::optional<std::string> name)
    : args_(std::move(args)), name_(std::move(name)) {}

Result<void> AutostartService::init(app::AppHandle& app, const nlohmann::json&) {
  auto launch_path = launch_path_from_environment();
  // Failing here leaves `autostart_` empty, so later operations still report the missing
  // initialisation.
  if (!launch_path) return launch_path.error();
  std::string name = name_ ? *name_ : app.description().product_name;
  autostart_.emplace(LaunchSpec{std::move(name), std::move(*launch_path), args_});
  return {};
}

bool AutostartService::is_enabled() const {
  return autostart_ && autostart_->is_enabled();
}

Result<void> AutostartService::enable() const {
  return autostart_ ? autostart_->enable() : not_initialised();
}

Result<void> AutostartService::disable() const {
  return autostart_ ? autostart_->disable() : not_initialised();
}

bool AutostartService::handle_command(ipc::Call& call) {
  const std::string& command = call.command;
  if (command != "enable" && command != "disable" && command != "is_enabled") return false;
  // File-system work stays off the event loop; the call moves into the task, which answers it.
  auto shared = std::make_shared<ipc::Call>(std::move(call));
  loop::spawn([this, shared] {
    auto& reply = shared->reply;
    if (shared->command == "is_enabled") {
      reply.resolve(is_enabled());
      return;
    }
    Result<void> done = shared->command == "enable" ? enable() : disable();
    if (done) {
      reply.resolve(nullptr);
    } else {
      reply.reject(done.message());
    }
  });
  return true;
}

}  // namespace platform::autostart
