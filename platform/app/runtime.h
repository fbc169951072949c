// Copyright Tolvaro. The running application's internals, shared by the platform's modules.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>

#include "platform/app/app.h"
#include "platform/events/bus_impl.h"
#include "platform/ipc/channel.h"
#include "platform/menu/listeners.h"
#include "platform/window/manager.h"

namespace platform::app {

class Runtime : public std::enable_shared_from_this<Runtime> {
 public:
  explicit Runtime(AppDescription description);

  // Makes the web context, the channel, the bus and the window service (main thread, after
  // the window layer has started).
  void start_core();
  // Loop life cycle: the first turn, the loop itself, the end of the process.
  [[noreturn]] void run_loop();
  void request_exit(int code);
  [[noreturn]] void finish(int code);

  Service* service_for(std::string_view command_namespace) const;
  bool dispatch(std::string_view service, ipc::Call& call, bool plugin);
  AppHandle handle() { return AppHandle(shared_from_this()); }

  AppDescription description;
  State state;
  std::vector<std::shared_ptr<Service>> services;  // in installation order
  ipc::CommandHandler command_handler;
  SetupHook setup_hook;
  menu::ListenerList menu_listeners;
  std::optional<menu::MenuBar> menu_bar;
  std::shared_ptr<window::WebContext> web_context;
  std::unique_ptr<window::WindowManager> windows;
  std::unique_ptr<events::BusImpl> bus;
  std::unique_ptr<ipc::Channel> channel;

 private:
  void first_turn();

  GMainLoop* loop_ = nullptr;  // lives as long as the process
  std::atomic<bool> loop_running_{false};
  std::mutex exit_mutex_;
  bool exiting_ = false;
  int exit_code_ = 0;
};

}  // namespace platform::app
