// Copyright Tolvaro. The running executable's path, and lossy UTF-8 text from raw bytes.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace platform {

// The target of the symbolic link `link` (normally "/proc/self/exe") as raw bytes, whatever its
// length. The error is the system error text of the failed readlink.
Result<std::string> read_link_target(const std::string& link = "/proc/self/exe");

// Turns bytes into UTF-8 text: well-formed sequences are kept, and each maximal ill-formed
// subpart (as the Unicode Standard's U+FFFD substitution practice defines it) becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The last component of a path ("" for "" or a path ending in "/").
std::string_view file_name_of(std::string_view path);

}  // namespace platform
