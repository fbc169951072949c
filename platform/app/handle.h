// Copyright Tolvaro. The handle of the running application.
//
// Everything below the application builder sees the running application through this handle
// alone. The builder's runtime implements `Host`; the handle only forwards to it, so the parts
// of the platform that the runtime wires together never include the runtime itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app/state.h"
#include "platform/base/result.h"
#include "platform/events/bus.h"

namespace platform::menu {
struct Selection;
}
namespace platform::window {
class Window;
struct WindowOptions;
}  // namespace platform::window

namespace platform::app {

struct AppDescription;
class AppHandle;

// A menu-selection listener: called on the delivering thread (the main thread for menu bars and
// the tray) with its own copy of the selection.
using MenuListener = std::function<void(AppHandle&, const menu::Selection&)>;

// What the running application offers to the handle. Implemented by the builder's runtime.
class Host {
 public:
  virtual ~Host() = default;
  virtual std::shared_ptr<window::Window> find_window(std::string_view label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual Result<std::shared_ptr<window::Window>> create_window(
      const window::WindowOptions& options) = 0;
  virtual events::Bus& bus() const = 0;
  virtual State& state() = 0;
  virtual const AppDescription& description() const = 0;
  virtual void request_exit(int code) = 0;
  virtual void clean_up() = 0;
  virtual void add_page_script(std::string source) = 0;
  virtual void add_menu_listener(MenuListener listener, AppHandle self) = 0;
  virtual void deliver_menu_selection(const menu::Selection& selection) = 0;
};

// What every function and callback of the program gets: windows by label, events, managed state,
// the services, exit. Cheap to copy; usable from any thread.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<Host> host);

  // Windows by label; nullptr when there is none.
  std::shared_ptr<window::Window> window(std::string_view label) const;
  // The labels of all windows, in label order.
  std::vector<std::string> window_labels() const;
  // Creates a window (main thread only). Refused with "a window with label `{}` already exists"
  // when the label is taken.
  Result<std::shared_ptr<window::Window>> create_window(const window::WindowOptions& options) const;

  events::Bus& events() const;
  Result<void> emit(std::string_view name, const nlohmann::json& payload) const;

  State& state() const;
  template <class T>
  std::shared_ptr<T> get() const {
    return state().get<T>();
  }

  // The application's description as built (identifier, product name, version, ...).
  const AppDescription& description() const;
  // Ends the application with `code` (from any thread): the loop stops and the process exits.
  void exit(int code) const;
  // Runs the services' exit clean-up without ending the process (before a restart, say).
  void prepare_exit() const;

  // Adds a page script for every web view made from now on (document start, top frame only,
  // after the description's scripts). Services call it during their init, before any window.
  void add_page_script(std::string source) const;

  // The application-wide ordered list of menu listeners: the builder's listeners come first,
  // these after them, in the order added. A listener added during a delivery takes part from
  // the next selection on.
  void add_menu_listener(MenuListener listener) const;
  // Hands a selection to every menu listener (a tray menu's, say). Any thread; a selection
  // delivered from within a listener follows the current one.
  void deliver_menu_selection(const menu::Selection& selection) const;

  Host& host() const { return *host_; }

 private:
  std::shared_ptr<Host> host_;
};

}  // namespace platform::app
