// Copyright Tolvaro. The base directories from the XDG environment.
#include "platform/path/base_dirs.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/path/posix.h"

namespace platform::path {
namespace {

// An XDG variable counts only when it holds an absolute path.
std::optional<std::string> absolute_variable(const Environment& env, std::string_view name) {
  auto value = env.variable(name);
  if (value && is_absolute(*value)) return value;
  return std::nullopt;
}

std::string home(const Environment& env) {
  if (auto value = absolute_variable(env, "HOME")) return normalize(*value);
  return normalize(g_get_home_dir());
}

std::string xdg_home(const Environment& env, std::string_view variable, std::string_view fallback) {
  if (auto value = absolute_variable(env, variable)) return normalize(*value);
  return join({home(env), std::string(fallback)});
}

// The value of `key` in user-dirs.dirs: KEY="$HOME/Sub" or KEY="/abs", one a line.
std::optional<std::string> user_dir(const Environment& env, std::string_view key) {
  const std::string file = join({xdg_home(env, "XDG_CONFIG_HOME", ".config"), "user-dirs.dirs"});
  auto text = env.read_file(file);
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  std::optional<std::string> found;
  while (std::getline(lines, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::string_view rest = std::string_view(line).substr(start);
    if (rest.substr(0, key.size()) != key || rest.substr(key.size(), 2) != "=\"") continue;
    rest.remove_prefix(key.size() + 2);
    size_t end = rest.find('"');
    if (end == std::string_view::npos) continue;
    std::string_view value = rest.substr(0, end);
    if (value.substr(0, 5) == "$HOME" && (value.size() == 5 || value[5] == '/')) {
      found = join({home(env), std::string(value.substr(5))});
    } else if (is_absolute(value)) {
      found = normalize(value);
    }
  }
  return found;  // the last assignment counts, as when the file is sourced
}

Result<std::string> user_dir_or_error(const Environment& env, std::string_view name,
                                      std::string_view key) {
  if (auto dir = user_dir(env, key)) return *dir;
  if (name == "desktop") return join({home(env), "Desktop"});
  return make_error("the " + std::string(name) + " directory is not configured on this desktop (" +
                    std::string(key) + " is not set in " +
                    join({xdg_home(env, "XDG_CONFIG_HOME", ".config"), "user-dirs.dirs"}) + ")");
}

struct UserDir {
  std::string_view name;
  std::string_view key;
};
constexpr std::array<UserDir, 8> kUserDirs = {{
    {"desktop", "XDG_DESKTOP_DIR"},
    {"documents", "XDG_DOCUMENTS_DIR"},
    {"downloads", "XDG_DOWNLOAD_DIR"},
    {"pictures", "XDG_PICTURES_DIR"},
    {"music", "XDG_MUSIC_DIR"},
    {"videos", "XDG_VIDEOS_DIR"},
    {"public", "XDG_PUBLICSHARE_DIR"},
    {"templates", "XDG_TEMPLATES_DIR"},
}};

// The directories that do not depend on the application.
std::optional<Result<std::string>> plain_dir(std::string_view name, const Environment& env) {
  for (const auto& dir : kUserDirs) {
    if (dir.name == name) return user_dir_or_error(env, dir.name, dir.key);
  }
  if (name == "home") return home(env);
  if (name == "cache") return xdg_home(env, "XDG_CACHE_HOME", ".cache");
  if (name == "config") return xdg_home(env, "XDG_CONFIG_HOME", ".config");
  if (name == "data" || name == "localData") return xdg_home(env, "XDG_DATA_HOME", ".local/share");
  if (name == "fonts") return join({xdg_home(env, "XDG_DATA_HOME", ".local/share"), "fonts"});
  if (name == "temp") return normalize(absolute_variable(env, "TMPDIR").value_or("/tmp"));
  if (name == "runtime") {
    if (auto dir = absolute_variable(env, "XDG_RUNTIME_DIR")) return normalize(*dir);
    return Result<std::string>(make_error(
        "the runtime directory is not set on this desktop (XDG_RUNTIME_DIR is not set)"));
  }
  return std::nullopt;
}

// A settings file of a few lines: a regular file, read up to a size no such file reaches. Opened
// without waiting, and nothing else is read, so that a FIFO or a device in its place (say
// /dev/zero) neither holds the main thread nor fills the memory.
std::optional<std::string> read_small_file(const std::string& path) {
  constexpr size_t kLimit = size_t{64} << 10;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<std::string> text;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= kLimit) {
    std::string bytes(kLimit, '\0');
    size_t done = 0;
    bool failed = false;
    while (done < kLimit) {
      ssize_t n = read(fd, bytes.data() + done, kLimit - done);
      if (n < 0 && errno == EINTR) continue;
      failed = n < 0;
      if (n <= 0) break;
      done += size_t(n);
    }
    if (!failed) text = bytes.substr(0, done);
  }
  close(fd);
  return text;
}

}  // namespace

Environment Environment::process() {
  Environment env;
  env.variable = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  env.read_file = read_small_file;
  return env;
}

const std::vector<std::string_view>& base_dir_names() {
  static const std::vector<std::string_view> names = {
      "home",   "desktop",   "documents", "downloads", "pictures",     "music",     "videos",
      "public", "templates", "cache",     "config",    "data",         "localData", "runtime",
      "temp",   "fonts",     "appConfig", "appData",   "appLocalData", "appCache",  "appLog"};
  return names;
}

Result<std::string> base_dir(std::string_view name, std::string_view identifier,
                             const Environment& env) {
  if (auto plain = plain_dir(name, env)) return std::move(*plain);
  const std::string id(identifier);
  if (name == "appConfig") return join({xdg_home(env, "XDG_CONFIG_HOME", ".config"), id});
  if (name == "appData" || name == "appLocalData") {
    return join({xdg_home(env, "XDG_DATA_HOME", ".local/share"), id});
  }
  if (name == "appCache") return join({xdg_home(env, "XDG_CACHE_HOME", ".cache"), id});
  if (name == "appLog") return join({xdg_home(env, "XDG_STATE_HOME", ".local/state"), id, "logs"});
  std::string known;
  for (auto n : base_dir_names()) known += (known.empty() ? "" : ", ") + std::string(n);
  return make_error("unknown base directory `" + std::string(name) + "`; the directories are " +
                    known);
}

std::vector<std::string> application_dirs(std::string_view identifier, const Environment& env) {
  std::vector<std::string> dirs;
  for (auto name : {"appConfig", "appData", "appLocalData", "appCache", "appLog"}) {
    if (auto dir = base_dir(name, identifier, env)) dirs.push_back(*dir);
  }
  return dirs;
}

}  // namespace platform::path
