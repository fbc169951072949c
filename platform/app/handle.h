// Copyright Tolvaro. The handle of the running application.
#pragma once

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/app/description.h"
#include "platform/app/state.h"
#include "platform/base/result.h"
#include "platform/events/bus.h"
#include "platform/window/window.h"

namespace platform::app {

class Runtime;  // the running application's internals

// What every function and callback of the program gets: windows by label, events, managed state,
// the services, exit. Cheap to copy; usable from any thread.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<Runtime> runtime);

  // Windows by label; nullptr when there is none.
  std::shared_ptr<window::Window> window(std::string_view label) const;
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

  Runtime& runtime() const { return *runtime_; }

 private:
  std::shared_ptr<Runtime> runtime_;
};

}  // namespace platform::app
