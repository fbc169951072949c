// Copyright Tolvaro. The running application's internals, shared by the platform's modules.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>

#include "platform/app/service.h"
#include "platform/channel/channel.h"
#include "platform/events/bus_impl.h"
#include "platform/ipc/call.h"
#include "platform/menu/listeners.h"
#include "platform/runtime/builder.h"
#include "platform/runtime/page_menus.h"
#include "platform/window/manager.h"

namespace platform::runtime {

class Runtime : public app::Host, public std::enable_shared_from_this<Runtime> {
 public:
  explicit Runtime(AppDescription description);

  // Makes the web context, the channel, the bus and the window service (main thread, after
  // the window layer has started).
  void start_core();
  // Loop life cycle: the first turn, the loop itself, the end of the process.
  [[noreturn]] void run_loop();
  void request_exit(int code) override;
  [[noreturn]] void finish(int code);
  // The services' exit clean-up, in reverse installation order; runs once.
  void clean_up() override;

  // What the application handle forwards to.
  std::shared_ptr<window::Window> find_window(std::string_view label) const override;
  std::vector<std::string> window_labels() const override;
  Result<std::shared_ptr<window::Window>> create_window(
      const window::WindowOptions& options) override;
  events::Bus& bus() const override { return *event_bus; }
  State& state() override { return managed; }
  const AppDescription& description() const override { return desc; }
  void add_page_script(std::string source) override;
  void add_menu_listener(MenuListener listener, AppHandle self) override;
  void deliver_menu_selection(const menu::Selection& selection) override;

  Service* service_for(std::string_view command_namespace) const;
  bool dispatch(std::string_view service, ipc::Call& call, bool plugin);
  AppHandle handle() { return AppHandle(shared_from_this()); }

  AppDescription desc;
  State managed;
  std::vector<std::shared_ptr<Service>> services;  // in installation order
  ipc::CommandHandler command_handler;
  SetupHook setup_hook;
  menu::ListenerList menu_listeners;
  std::optional<menu::MenuBar> menu_bar;
  std::shared_ptr<window::WebContext> web_context;
  std::unique_ptr<window::WindowManager> windows;
  std::unique_ptr<events::BusImpl> event_bus;
  std::unique_ptr<channel::Channel> channel;
  std::unique_ptr<PageMenus> page_menus;
  std::map<std::string, std::function<bool(ipc::Call&)>, std::less<>> core_routes;

 private:
  void first_turn();
  void add_object_routes();

  GMainLoop* loop_ = nullptr;  // lives as long as the process
  std::atomic<bool> loop_running_{false};
  std::once_flag cleaned_up_;
  std::mutex exit_mutex_;
  bool exiting_ = false;
  int exit_code_ = 0;
};

}  // namespace platform::runtime
