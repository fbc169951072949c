// Copyright Tolvaro. The page commands about the application itself.
//
// version, name, identifier, platform_version -> string; bundle_type -> string or null;
// register_listener {event, handler} -> listener id; remove_listener {event, id} -> null.
//
// Application events are those that a phone's system raises ("back-button"); this desktop
// raises none of them, so a listener is kept for its page and never called.
#pragma once

#include <string_view>

#include "platform/ipc/call.h"

namespace platform::appinfo {

inline constexpr std::string_view kNamespace = "app";

// The version of this platform layer, fixed when it is built.
std::string_view platform_version();

// Handles "plugin:app|<command>"; false for an unknown command.
bool handle_command(ipc::Call& call);

}  // namespace platform::appinfo
