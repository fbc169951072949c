// Copyright Tolvaro. The handle of the running application.
#include "platform/app/handle.h"
#include "platform/app/description.h"

#include "platform/base/json.h"
#include "platform/events/bus.h"

namespace platform::app {

// Forwards every operation to one Host, which all copies of a handle share and keep alive, so the
// handle holds no other state. The pointer is dereferenced unchecked, so it must not be null.
AppHandle::AppHandle(std::shared_ptr<Host> host) : host_(std::move(host)) {}

std::shared_ptr<window::Window> AppHandle::window(std::string_view label) const {
  return host_->find_window(label);
}

std::vector<std::string> AppHandle::window_labels() const {
  return host_->window_labels();
}

Result<std::shared_ptr<window::Window>> AppHandle::create_window(
    const window::WindowOptions& options) const {
  return host_->create_window(options);
}

events::Bus& AppHandle::events() const {
  return host_->bus();
}

Result<void> AppHandle::emit(std::string_view name, const nlohmann::json& payload) const {
  // The bus takes text, so the payload is serialised here, before emit_all runs.
  return host_->bus().emit_all(name, json::write_compact(payload));
}

State& AppHandle::state() const {
  return host_->state();
}

const AppDescription& AppHandle::description() const {
  // A reference, not a copy: keep a handle alive while using it.
  return host_->description();
}

void AppHandle::exit(int code) const {
  host_->request_exit(code);
}

void AppHandle::prepare_exit() const {
  host_->clean_up();
}

void AppHandle::add_page_script(std::string source) const {
  host_->add_page_script(std::move(source));
}

void AppHandle::add_menu_listener(MenuListener listener) const {
  // The Host receives its own copy of this handle because listeners take an AppHandle as their
  // first argument.
  host_->add_menu_listener(std::move(listener), *this);
}

void AppHandle::deliver_menu_selection(const menu::Selection& selection) const {
  host_->deliver_menu_selection(selection);
}

}  // namespace platform::app
