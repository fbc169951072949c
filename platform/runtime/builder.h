// Copyright Tolvaro. The application builder: services, hooks, the build and the event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app/description.h"
#include "platform/app/handle.h"
#include "platform/app/service.h"
#include "platform/ipc/call.h"
#include "platform/base/result.h"
#include "platform/ipc/call.h"
#include "platform/menu/model.h"

namespace platform::runtime {

class Runtime;  // the running application's internals
using app::AppDescription;
using app::AppHandle;
using app::MenuListener;
using app::Service;
using app::State;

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

}  // namespace platform::runtime
