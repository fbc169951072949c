// Copyright Tolvaro. The application builder and the handle of the running application.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app/handle.h"
#include "platform/base/result.h"
#include "platform/ipc/call.h"
#include "platform/menu/model.h"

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

using MenuHook = std::function<Result<menu::MenuBar>(AppHandle&)>;
using SetupHook = std::function<Result<void>(AppHandle&)>;

class AppBuilder {
 public:
  AppBuilder();
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;

  // Installs a service; it is stored in managed state under the type T.
  template <class T>
  AppBuilder&& service(std::shared_ptr<T> service) && {
    add_service(service, [service](State& state) { state.manage<T>(service); });
    return std::move(*this);
  }
  AppBuilder&& menu(MenuHook hook) &&;
  AppBuilder&& on_menu_event(MenuListener listener) &&;
  AppBuilder&& command_handler(ipc::CommandHandler handler) &&;
  AppBuilder&& setup(SetupHook hook) &&;

  // Starts the window layer, calls the menu hook, initialises the services in order. The error
  // text is the diagnostic of the first failure.
  Result<std::shared_ptr<Runtime>> build(AppDescription description) &&;

 private:
  void add_service(std::shared_ptr<Service> service, std::function<void(State&)> store);
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// Runs the event loop on the calling (main) thread. The first turn creates the description's
// windows and runs the setup hook (a failure is fatal: exit 101). Never returns: the process
// ends with the loop's exit code.
[[noreturn]] void run(std::shared_ptr<Runtime> runtime);

// The process's arguments as given (raw bytes; not necessarily UTF-8), program name first.
std::vector<std::string> process_args();

// Prints "{message}" as a fatal report to standard error and ends the process with code 101.
[[noreturn]] void fatal(std::string_view message);

}  // namespace platform::app
