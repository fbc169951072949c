// Copyright Tolvaro. The handle of the running application.
#include "platform/app/handle.h"

#include "platform/app/main_queue.h"
#include "platform/app/runtime.h"
#include "platform/base/json.h"

namespace platform::app {

// Passes the calls of the program on to the one shared Runtime: windows to its window list, events
// to its bus, scripts to its web context and selections to its menu listeners. A handle holds
// nothing but a shared pointer, so copies act on the same application and keep it alive. The
// pointer must not be null, as the methods use it unchecked.
AppHandle::AppHandle(std::shared_ptr<Runtime> runtime) : runtime_(std::move(runtime)) {}

std::shared_ptr<window::Window> AppHandle::window(std::string_view label) const {
  return runtime_->windows->find(label);
}

std::vector<std::string> AppHandle::window_labels() const {
  return runtime_->windows->labels();
}

Result<std::shared_ptr<window::Window>> AppHandle::create_window(
    const window::WindowOptions& options) const {
  return runtime_->windows->create(options);
}

// The reference belongs to the runtime and is valid only as long as that lives.
events::Bus& AppHandle::events() const { return *runtime_->bus; }

Result<void> AppHandle::emit(std::string_view name, const nlohmann::json& payload) const {
  return runtime_->bus->emit_all(name, json::write_compact(payload));
}

State& AppHandle::state() const { return runtime_->state; }

const AppDescription& AppHandle::description() const { return runtime_->description; }

void AppHandle::exit(int code) const { runtime_->request_exit(code); }

void AppHandle::add_page_script(std::string source) const {
  runtime_->web_context->add_page_script(std::move(source));
}

void AppHandle::add_menu_listener(MenuListener listener) const {
  // The listener captures a copy of the handle, not `this`, since it may run long after this
  // handle is gone.
  AppHandle self = *this;
  runtime_->menu_listeners.add(
      [self, listener = std::move(listener)](const menu::Selection& selection) mutable {
        listener(self, selection);
      });
}

void AppHandle::deliver_menu_selection(const menu::Selection& selection) const {
  runtime_->menu_listeners.deliver(selection);
}

}  // namespace platform::app
