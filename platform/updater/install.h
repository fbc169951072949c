// Copyright Tolvaro. Installing a verified package over the running application image.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/base/result.h"

namespace platform::updater {

// Where an update of this bundle type goes: the running AppImage that `appimage` (the APPIMAGE
// variable) names, resolved to the real file. Fails, before anything is written, for another
// bundle type, without the variable, or when it names no regular file.
Result<std::string> install_target(const std::string& bundle_type,
                                   const std::optional<std::string>& appimage);

struct InstallHooks {
  // Called after each block written to the new image (tests: a kill at that moment).
  std::function<void(std::uint64_t written)> after_block;
};

// Replaces `image` with the `size` bytes of the package file `package_fd`, which must be an
// AppImage: the new image is written beside the old one (in a file without a name where the
// file system allows it), given the old one's mode (and owner, where this process may; the
// set-ID bits only with the same owner and group), flushed to disk, and renamed over it. Until
// that rename the old image is untouched, whatever fails and even when the process is killed;
// a failure removes what was written. Blocks on the disk: run it off the event loop.
Result<void> install_appimage(int package_fd, std::uint64_t size, const std::string& image,
                              const InstallHooks& hooks = {});

}  // namespace platform::updater
