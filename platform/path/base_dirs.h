// Copyright Tolvaro. The base directories a page may name, from the XDG environment.
//
// Nothing is created or checked on disk: a directory is what the environment and
// $XDG_CONFIG_HOME/user-dirs.dirs say it is.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace platform::path {

// Where the directories come from. `variable` answers an environment variable (nothing when
// unset); `read_file` a file's text (nothing when it cannot be read).
struct Environment {
  std::function<std::optional<std::string>(std::string_view name)> variable;
  std::function<std::optional<std::string>(const std::string& path)> read_file;
  // The process's own environment and files.
  static Environment process();
};

// The names, as a page writes them: "home", "desktop", "documents", "downloads", "pictures",
// "music", "videos", "public", "templates", "cache", "config", "data", "localData", "runtime",
// "temp", "fonts", "appConfig", "appData", "appLocalData", "appCache", "appLog".
const std::vector<std::string_view>& base_dir_names();

// The directory `name` for the application `identifier`, normalized; the text that says why
// there is none (an unknown name, a user directory that is not configured, no runtime
// directory).
Result<std::string> base_dir(std::string_view name, std::string_view identifier,
                             const Environment& env);

// The application's own directories: config, data, local data, cache and log, in that order.
std::vector<std::string> application_dirs(std::string_view identifier, const Environment& env);

}  // namespace platform::path
