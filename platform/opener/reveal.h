// Copyright Tolvaro. Showing a file in the desktop's file manager.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/opener/launcher.h"

namespace platform::opener {

// Asks the file manager to show the item (org.freedesktop.FileManager1.ShowItems on the
// session bus, over a connection of its own); when that fails, opens the item's parent
// directory with `opener`. Fails when the path does not resolve (the system error text) or
// when the parent directory cannot be opened either. `bus_address` replaces the session bus's
// address when given (tests).
Result<void> reveal_item_in_dir(const Opener& opener, std::string_view path,
                                const std::optional<std::string>& bus_address = std::nullopt);

}  // namespace platform::opener
