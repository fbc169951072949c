// Copyright Tolvaro. The running application: its parts, the event loop and the exit.
#define G_LOG_DOMAIN "platform-runtime"

#include "platform/runtime/runtime.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <gtk/gtk.h>

#include "platform/appinfo/commands.h"
#include "platform/channel/event_commands.h"
#include "platform/image/commands.h"
#include "platform/loop/lifecycle.h"
#include "platform/loop/main_queue.h"
#include "platform/loop/process.h"
#include "platform/path/commands.h"
#include "platform/resources/commands.h"
#include "platform/tray/service.h"
#include "platform/window/commands.h"
#include "platform/window/window_impl.h"

namespace platform::runtime {

Runtime::Runtime(AppDescription d) : desc(std::move(d)) {
  loop_ = g_main_loop_new(nullptr, FALSE);
}

void Runtime::start_core() {
  loop::assert_main_thread("Runtime::start_core");
  web_context = std::make_shared<window::WebContext>(desc.identifier);
  channel::ChannelEnv env;
  env.dispatch = [this](std::string_view service, ipc::Call& call, bool plugin) {
    return dispatch(service, call, plugin);
  };
  env.handle = [this] { return handle(); };
  env.web_view = [this](std::string_view label) -> WebKitWebView* {
    auto window = std::dynamic_pointer_cast<window::WindowImpl>(windows->find(label));
    return window && window->alive() ? window->web_view() : nullptr;
  };
  channel = std::make_unique<channel::Channel>(desc, std::move(env));
  channel->attach(web_context->context());
  for (auto script : desc.page_scripts) web_context->add_page_script(std::string(script));

  // Deliveries go through the channel's isolated world to the document that listened; one that
  // finds another document there drops that document's listeners.
  event_bus = std::make_unique<events::BusImpl>([this](events::Delivery delivery) {
    channel->deliver(delivery.webview, delivery.document, delivery.detail,
                     [this, label = delivery.webview, document = delivery.document] {
                       event_bus->forget_document(label, document);
                     });
  });
  window::WindowDefaults defaults{desc.local_scheme, desc.product_name + ".desktop",
                                  desc.default_window_icon, desc.devtools_by_default};
  window::WindowHooks hooks;
  page_menus = std::make_unique<PageMenus>(*this);
  hooks.make_menu = [this]() -> std::unique_ptr<menu::RealisedMenu> {
    if (auto page = page_menus->app_menu_bar()) return page;
    if (!menu_bar) return nullptr;
    return menu::realise(
        *menu_bar, [this](const std::string& id) { menu_listeners.deliver(menu::Selection{id}); });
  };
  hooks.prepare_content = [this](WebKitUserContentManager* manager, const std::string& label) {
    return channel->connect(manager, label);
  };
  // The commands of the platform's own services, by namespace; the desktop services' commands
  // go to the services that name their namespace.
  core_routes.emplace(channel::kEventNamespace, [this](ipc::Call& call) {
    return channel::handle_event_command(*event_bus, call);
  });
  core_routes.emplace(window::kWindowNamespace, [this](ipc::Call& call) {
    return window::handle_window_command(*windows, call);
  });
  core_routes.emplace(window::kWebviewNamespace, [this](ipc::Call& call) {
    return window::handle_webview_command(*windows, call);
  });
  add_object_routes();
  hooks.page_gone = [this](const std::string& label) {
    event_bus->forget_webview(label);
    channel->page_changed(label);
    resources::table(handle())->drop_webview(label);
    // The window service forgets a window before its page goes with it.
    if (!windows->find(label)) page_menus->window_closed(label);
  };
  hooks.last_window_closed = [this] { request_exit(0); };
  windows =
      std::make_unique<window::WindowManager>(web_context, std::move(defaults), std::move(hooks));
}

// The commands of what pages make and ask about: the application, paths, images and the
// resource table that holds them.
void Runtime::add_object_routes() {
  core_routes.emplace(appinfo::kNamespace, appinfo::handle_command);
  core_routes.emplace(resources::kNamespace, resources::handle_command);
  core_routes.emplace(menu::kNamespace,
                      [this](ipc::Call& call) { return menu::handle_command(call, *page_menus); });
  menu::registry(handle())->add_listener([this] { page_menus->refresh(); });
  core_routes.emplace(path::kNamespace, [](ipc::Call& call) {
    static const path::Environment env = path::Environment::process();
    return path::handle_command(call, env);
  });
  core_routes.emplace(image::kNamespace, [](ipc::Call& call) {
    static const path::Environment env = path::Environment::process();
    return image::handle_command(call, env);
  });
  // The tray service is made on first use, by the first icon or the first page command.
  core_routes.emplace(tray::kNamespace, [this](ipc::Call& call) {
    app::AppHandle app = handle();
    return tray::tray_service(app)->handle_command(call);
  });
}

Service* Runtime::service_for(std::string_view command_namespace) const {
  if (command_namespace.empty()) return nullptr;
  for (const auto& service : services) {
    if (service->command_namespace() == command_namespace) return service.get();
  }
  return nullptr;
}

bool Runtime::dispatch(std::string_view service, ipc::Call& call, bool plugin) {
  if (!plugin) return command_handler ? command_handler(call) : false;
  if (auto route = core_routes.find(service); route != core_routes.end()) {
    return route->second(call);
  }
  Service* target = service_for(service);
  return target ? target->handle_command(call) : false;
}

void Runtime::first_turn() {
  for (const auto& options : desc.windows) {
    auto made = windows->create(options);
    if (!made) loop::fatal("Failed to setup app: " + made.message());
  }
  if (setup_hook) {
    AppHandle app = handle();
    auto done = setup_hook(app);
    if (!done)
      loop::fatal("Failed to setup app: error encountered during setup hook: " + done.message());
  }
}

void Runtime::run_loop() {
  loop::assert_main_thread("run");
  loop_running_.store(true);
  {
    std::lock_guard lock(exit_mutex_);
    if (exiting_) finish(exit_code_);
  }
  auto self = shared_from_this();
  loop::post_to_main([self] { self->first_turn(); });
  g_main_loop_run(loop_);
  loop_running_.store(false);
  int code;
  {
    std::lock_guard lock(exit_mutex_);
    code = exit_code_;
  }
  finish(code);
}

void Runtime::request_exit(int code) {
  {
    std::lock_guard lock(exit_mutex_);
    if (exiting_) return;
    exiting_ = true;
    exit_code_ = code;
  }
  if (loop_running_.load()) {
    // Safe from any thread. The posted quit covers a loop that is about to start running.
    g_main_loop_quit(loop_);
    loop::post_to_main([loop = loop_] { g_main_loop_quit(loop); });
  } else if (loop::on_main_thread()) {
    finish(code);  // before the loop runs: at once, as during the build
  }
  // Otherwise the loop has not started yet and run_loop() sees the request when it starts.
}

void Runtime::clean_up() {
  std::call_once(cleaned_up_, [this] {
    for (auto it = services.rbegin(); it != services.rend(); ++it) {
      try {
        (*it)->on_exit();
      } catch (...) {
        g_critical("a service's exit clean-up threw");
      }
    }
    // The tray service is made on first use, not installed: its clean-up comes last.
    auto tray = managed.get<tray::TrayService>();
    const bool installed = std::any_of(services.begin(), services.end(),
                                       [&](const auto& service) { return service == tray; });
    if (tray && !installed) tray->on_exit();
  });
}

void Runtime::finish(int code) {
  loop::close_main_queue();
  clean_up();
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads may still run; ending here skips destructors that could race them.
  _exit(code);
}

std::shared_ptr<window::Window> Runtime::find_window(std::string_view label) const {
  return windows->find(label);
}

std::vector<std::string> Runtime::window_labels() const {
  return windows->labels();
}

Result<std::shared_ptr<window::Window>> Runtime::create_window(
    const window::WindowOptions& options) {
  return windows->create(options);
}

void Runtime::add_page_script(std::string source) {
  web_context->add_page_script(std::move(source));
}

void Runtime::add_menu_listener(MenuListener listener, AppHandle self) {
  menu_listeners.add([self, listener = std::move(listener)](
                         const menu::Selection& selection) mutable { listener(self, selection); });
}

void Runtime::deliver_menu_selection(const menu::Selection& selection) {
  menu_listeners.deliver(selection);
}

}  // namespace platform::runtime
