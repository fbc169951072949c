// Copyright Tolvaro. The application builder, the event loop and the process's end.
#define G_LOG_DOMAIN "platform-runtime"

#include "platform/runtime/builder.h"

#include <cstdio>
#include <cstdlib>

#include <gtk/gtk.h>

#include "platform/loop/lifecycle.h"
#include "platform/loop/main_queue.h"
#include "platform/loop/process.h"
#include "platform/runtime/runtime.h"

namespace platform::runtime {

// Collects services, hooks and listeners in Parts, then turns them into a Runtime in build(). The
// chained setters are rvalue-qualified and hand the same builder on, so one Parts gathers the
// whole chain. build() attaches the main queue and starts GTK before it makes the Runtime, and
// initialises the services last, when the hooks and listeners are in place. run() then enters the
// loop, whose first turn calls the setup hook.
struct AppBuilder::Parts {
  std::vector<std::pair<std::shared_ptr<Service>, std::function<void(State&)>>> services;
  MenuHook menu;
  std::vector<MenuListener> listeners;
  ipc::CommandHandler command_handler;
  SetupHook setup;
};

AppBuilder::AppBuilder() : parts_(std::make_unique<Parts>()) {}
// Defaulted here rather than in the header, because destroying the unique_ptr needs the complete
// Parts.
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;

void AppBuilder::add_service(std::shared_ptr<Service> service, std::function<void(State&)> store) {
  parts_->services.emplace_back(std::move(service), std::move(store));
}

AppBuilder&& AppBuilder::menu(MenuHook hook) && {
  parts_->menu = std::move(hook);
  return std::move(*this);
}

AppBuilder&& AppBuilder::on_menu_event(MenuListener listener) && {
  parts_->listeners.push_back(std::move(listener));
  return std::move(*this);
}

AppBuilder&& AppBuilder::command_handler(ipc::CommandHandler handler) && {
  parts_->command_handler = std::move(handler);
  return std::move(*this);
}

AppBuilder&& AppBuilder::setup(SetupHook hook) && {
  parts_->setup = std::move(hook);
  return std::move(*this);
}

namespace {

// Starts GTK; without a display the program cannot run at all.
void start_window_layer(const AppDescription& description) {
  // Must come before gtk_init_check(), as GTK takes the application id from the program name.
  if (description.use_identifier_as_gtk_app_id) g_set_prgname(description.identifier.c_str());
  if (gtk_init_check(nullptr, nullptr)) return;
  const char* display = std::getenv("DISPLAY");
  loop::fatal(std::string("failed to start the window layer: cannot open display: ") +
        (display ? display : ""));
}

// Stops at the first failure: services after it are not initialised, and those before it are not
// undone here.
Result<void> init_services(Runtime& runtime) {
  AppHandle app = runtime.handle();
  for (const auto& service : runtime.services) {
    nlohmann::json settings;  // null when the description has none for the service
    std::string key(service->settings_key());
    // A service with an empty key gets null settings, even if the map has an entry under the empty
    // string.
    if (auto it = runtime.desc.service_settings.find(key);
        !key.empty() && it != runtime.desc.service_settings.end()) {
      settings = it->second;
    }
    // The key names the settings entry at fault, so the start-up message points at it.
    if (auto done = service->init(app, settings); !done) {
      if (key.empty()) return done.error();
      return make_error("the `" + key + "` service failed to start: " + done.message());
    }
  }
  return {};
}

}  // namespace

Result<std::shared_ptr<Runtime>> AppBuilder::build(AppDescription description) && {
  loop::attach_main_queue();
  start_window_layer(description);
  auto runtime = std::make_shared<Runtime>(std::move(description));
  // Needs the shared_ptr made above: start_core() calls handle(), which uses shared_from_this().
  runtime->start_core();
  runtime->command_handler = std::move(parts_->command_handler);
  runtime->setup_hook = std::move(parts_->setup);
  // The hook runs before the services are stored, so it cannot find them in managed state yet.
  if (parts_->menu) {
    AppHandle app = runtime->handle();
    auto bar = parts_->menu(app);
    if (!bar) return bar.error();
    runtime->menu_bar = std::move(bar).value();
  }
  for (auto& listener : parts_->listeners) {
    AppHandle app = runtime->handle();
    runtime->menu_listeners.add(
        [app, listener = std::move(listener)](const menu::Selection& selection) mutable {
          listener(app, selection);
        });
  }
  // Every service is stored before the first init(), so one service's init() can look up another
  // whatever their order. The order of this list is also the reverse of the exit clean-up's.
  for (auto& [service, store] : parts_->services) {
    store(runtime->managed);
    runtime->services.push_back(service);
  }
  if (auto done = init_services(*runtime); !done) return done.error();
  return runtime;
}

void run(std::shared_ptr<Runtime> runtime) {
  runtime->run_loop();
}

}  // namespace platform::runtime
