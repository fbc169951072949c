// Copyright Tolvaro. Registering URL schemes with the desktop: a desktop entry that names the
// program as their handler, and the desktop's own tools to make it the default.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace platform::deeplink {

struct Registration {
  std::string entry_name;    // the desktop file's name, "<identifier>-handler.desktop"
  std::string display_name;  // its Name
  std::string program;       // the program's path, as Exec starts it
  std::vector<std::string> schemes;
};

// The handler entry's file name for an application identifier. It is not the application's
// own desktop entry: that one, when a package installs it, must stay visible in menus.
Result<std::string> entry_name_for(std::string_view identifier);

// One Exec argument written as the Desktop Entry Specification requires: quoted when it holds a
// reserved character, with "%" doubled and the string-value escapes applied last. An argument
// that is not UTF-8 or holds another control character cannot be written.
Result<std::string> quote_exec_argument(std::string_view argument);

// The whole entry: Type, Name, Exec (the program and "%u"), NoDisplay, MimeType.
Result<std::string> desktop_entry_text(const Registration& registration);

// $XDG_DATA_HOME/applications, or ~/.local/share/applications when that is unset or relative.
std::string applications_dir();

// The running program's path: $APPIMAGE when set (the image, not its mounted inside), else
// the target of /proc/self/exe.
Result<std::string> program_path();

// Whether the desktop knows the registration already: the entry in applications_dir() holds
// exactly its text, and for every scheme the database there (mimeinfo.cache) lists the entry
// and the user's default ($XDG_CONFIG_HOME/mimeapps.list) is the entry.
bool is_registered(const Registration& registration);

// Unless is_registered(), writes the entry into applications_dir() (when its text differs),
// then runs `update-desktop-database <dir>` and `xdg-mime default <entry>
// x-scheme-handler/<scheme>` for each scheme, waiting for each. Every step is tried; the first
// failure is the result. So the first start waits for the tools, and a usual start runs none.
Result<void> register_schemes(const Registration& registration);

}  // namespace platform::deeplink
