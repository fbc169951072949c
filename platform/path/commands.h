// Copyright Tolvaro. The page commands of path arithmetic and the base directories.
//
// basename {path, ext?}, dirname {path}, extname {path}, is_absolute {path}, normalize {path}
// -> string (is_absolute: boolean); join {paths}, resolve {paths} -> string;
// resolve_directory {directory, path?} -> string.
#pragma once

#include "platform/ipc/call.h"
#include "platform/path/base_dirs.h"

namespace platform::path {

inline constexpr std::string_view kNamespace = "path";

// Handles "plugin:path|<command>"; false for an unknown command. The base directories come from
// `env` and the application's identifier.
bool handle_command(ipc::Call& call, const Environment& env);

}  // namespace platform::path
