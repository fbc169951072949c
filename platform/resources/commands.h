// Copyright Tolvaro. The page command of the resource table: close {rid} -> null.
#pragma once

#include "platform/ipc/call.h"
#include "platform/resources/table.h"

namespace platform::resources {

inline constexpr std::string_view kNamespace = "resources";

// Reads the member `key` as a resource id (a u32), with the channel's argument texts.
Result<Rid> read_rid(const ipc::Call& call, std::string_view key = "rid");

// Handles "plugin:resources|<command>"; false for an unknown command.
bool handle_command(ipc::Call& call);

}  // namespace platform::resources
