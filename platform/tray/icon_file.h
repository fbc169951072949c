// Copyright Tolvaro. Tray images as PNG files in a directory only the user can open.
//
// Indicator hosts take icons by file, so the pixels a caller hands over are written out; the
// directory is private because the file tells which application runs and with what state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace platform::tray {

// RGBA pixels, 4 bytes per pixel (red, green, blue, alpha), rows top to bottom.
struct Image {
  std::vector<uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Checks the image's size against its pixels and encodes it as an 8-bit RGBA PNG.
Result<std::vector<uint8_t>> encode_png(const Image& image);

// The directory `name` under the user's runtime directory ($XDG_RUNTIME_DIR), or under the
// user's cache directory when there is none. Created with mode 0700; an existing one must be a
// real directory (no symbolic link) owned by this user and closed to group and others.
Result<std::string> private_dir(std::string_view name);

// The file name stem for a tray id: letters, digits, "-" and "_" kept, anything else made
// "_", with a hash of the id appended when something was replaced (so ids stay apart).
std::string icon_file_stem(std::string_view id);

// Checks a directory a caller wants tray icon files written to: absolute, existing, a
// directory and no symbolic link, this user's, and closed to writing by group and others.
Result<void> check_icon_dir(const std::string& dir);

// Writes the image as "<dir>/<stem>.png" (replacing the file at once, mode 0600); the path.
Result<std::string> write_icon_png(const std::string& dir, std::string_view id, const Image& image);

// Writes `bytes` as a new file `path` (mode 0600) and never touches a file that is there
// already, a link included: false when the name is taken.
Result<bool> write_new_file(const std::string& path, const std::string& bytes);

}  // namespace platform::tray
