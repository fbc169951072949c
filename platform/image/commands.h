// Copyright Tolvaro. The page commands of images.
//
// new {rgba, width, height}, from_bytes {bytes}, from_path {path} -> rid;
// rgba {rid} -> array of bytes; size {rid} -> {width, height}.
#pragma once

#include "platform/image/image.h"
#include "platform/ipc/call.h"
#include "platform/path/base_dirs.h"

namespace platform::image {

inline constexpr std::string_view kNamespace = "image";

// Handles "plugin:image|<command>"; false for an unknown command. `env` gives the application's
// own directories, the only ones from_path reads.
bool handle_command(ipc::Call& call, const path::Environment& env);

// The image `key` names (a rid of the calling web view), or nothing when the member is absent
// or null; for the menus and tray icons that take an icon.
Result<std::shared_ptr<const Image>> read_optional_image(const ipc::Call& call,
                                                         std::string_view key);

}  // namespace platform::image
