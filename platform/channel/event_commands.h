// Copyright Tolvaro. The page's event commands: "plugin:event|listen", "unlisten", "emit" and
// "emit_to", served by the command channel itself.
#pragma once

#include <string_view>

#include "platform/events/bus_impl.h"
#include "platform/ipc/call.h"

namespace platform::channel {

inline constexpr std::string_view kEventNamespace = "event";

// Handles one admitted call of the event namespace; false for a command it does not know.
bool handle_event_command(events::BusImpl& bus, ipc::Call& call);

}  // namespace platform::channel
