// Copyright Tolvaro. A desktop service, as the application builder installs it.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/app/handle.h"
#include "platform/base/result.h"

namespace platform::ipc {
struct Call;
}

namespace platform::app {

// A desktop service, installed on the builder and initialised while the application is built,
// in installation order. Services are kept in managed state under their own type.
class Service {
 public:
  virtual ~Service() = default;
  // The key under which the manifest's service settings hold this service's settings ("" none).
  virtual std::string_view settings_key() const { return {}; }
  // The service name of its page commands ("plugin:<name>|<command>"); "" when it has none.
  virtual std::string_view command_namespace() const { return {}; }
  // Reads the settings (JSON null when absent) and starts. A failure fails the build.
  virtual Result<void> init(AppHandle& app, const nlohmann::json& settings) = 0;
  // Handles one admitted page call of this service; false when the command is unknown.
  virtual bool handle_command(ipc::Call& call) {
    (void)call;
    return false;
  }
  // Clean-up when the application exits, on the thread that ends the process; services are
  // asked in reverse installation order.
  virtual void on_exit() {}
};

}  // namespace platform::app
