// Copyright Tolvaro. The event bus: named events with JSON payloads, to web views and native
// listeners.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace platform::events {

struct Event {
  std::string name;
  std::string payload;  // JSON text
  uint32_t listener_id = 0;
};

using ListenerId = uint32_t;
using NativeListener = std::function<void(const Event&)>;

// Event names are non-empty and consist of ASCII letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name);

class Bus {
 public:
  virtual ~Bus() = default;
  // Delivers to every web view's listeners of `name` (posted to the main loop) and calls native
  // listeners on the calling thread within the call. A native listener that emits again does not
  // block: native deliveries of the inner event follow once the current delivery has ended.
  virtual Result<void> emit_all(std::string_view name, std::string payload_json) = 0;
  // As emit_all, but web views of the given label only (native listeners get it too).
  virtual Result<void> emit_to(std::string_view webview_label, std::string_view name,
                               std::string payload_json) = 0;
  virtual ListenerId listen(std::string_view name, NativeListener listener) = 0;
  virtual void unlisten(ListenerId id) = 0;
};

}  // namespace platform::events
