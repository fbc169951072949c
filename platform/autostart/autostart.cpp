// Copyright Tolvaro. Launch at login through an XDG autostart desktop entry.
#include "platform/autostart/autostart.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/base/self_exe.h"
#include "platform/base/syserror.h"
#include "platform/base/utf8.h"

namespace platform::autostart {
namespace {

// C0 controls, DEL and the C1 controls (U+0080..U+009F, encoded as C2 80..C2 9F).
bool has_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// The home directory of the real user in the password database, or "" when it has none.
std::string password_database_home() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(hint > 0 ? static_cast<size_t>(hint) : 1024, '\0');
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return {};
    return found->pw_dir;
  }
}

Result<std::string> home_directory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home);
  std::string from_database = password_database_home();
  if (!from_database.empty()) return from_database;
  return make_error(
      "no home directory: HOME is unset or empty and the password database gives none");
}

std::string join(std::string base, std::string_view name) {
  if (base.empty() || base.back() != '/') base.push_back('/');
  base.append(name);
  return base;
}

std::string autostart_dir(const std::string& home) {
  return join(join(home, ".config"), "autostart");
}

Result<void> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Creates a temporary file beside the entry. O_EXCL with a fresh name each time, so a file an
// attacker or a crashed earlier run left behind is never reused; mode 0666 lets the kernel
// apply the umask, as for the entry written in place.
Result<std::pair<int, std::string>> create_temporary(const std::string& dir,
                                                     const std::string& file_name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = join(dir, "." + file_name + "." + std::to_string(::getpid()) + "." +
                                     std::to_string(counter++) + ".tmp");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{fd, path};
    if (errno != EEXIST) return os_error(errno);
  }
  return os_error(EEXIST);
}

// The process id in a temporary file's name ".<file_name>.<pid>.<n>.tmp"; 0 when the name is
// not one of ours.
pid_t temporary_owner(std::string_view name, std::string_view file_name) {
  const std::string prefix = "." + std::string(file_name) + ".";
  if (name.substr(0, prefix.size()) != prefix || name.size() < prefix.size() + 4 ||
      name.substr(name.size() - 4) != ".tmp") {
    return 0;
  }
  std::string_view numbers = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  const auto dot = numbers.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == numbers.size()) return 0;
  const std::string_view pid = numbers.substr(0, dot), counter = numbers.substr(dot + 1);
  auto all_digits = [](std::string_view t) {
    return t.size() <= 9 &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!all_digits(pid) || !all_digits(counter)) return 0;
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

// Removes the temporary files that writers of the entry left behind when they were killed
// between creating and renaming one. A file of a process that still runs may be in the middle
// of its write, so only those of ended processes go.
void remove_leftovers(const std::string& dir, const std::string& file_name) {
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> listing(::opendir(dir.c_str()));
  if (!listing) return;
  while (const dirent* entry = ::readdir(listing.get())) {
    const pid_t owner = temporary_owner(entry->d_name, file_name);
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(::dirfd(listing.get()), entry->d_name, 0);
  }
}

// Writes the text to a temporary file and renames it over the entry, so that a failed write
// (a full disk, say) leaves the previous entry, or none, but never an empty or partial one.
Result<void> replace_file(const std::string& dir, const std::string& path,
                          const std::string& file_name, std::string_view text) {
  remove_leftovers(dir, file_name);
  auto temporary = create_temporary(dir, file_name);
  if (!temporary) return temporary.error();
  auto [fd, temp_path] = *temporary;
  Result<void> written = write_all(fd, text);
  if (written && ::fsync(fd) != 0) written = os_error(errno);
  if (::close(fd) != 0 && written) written = os_error(errno);
  if (written && ::rename(temp_path.c_str(), path.c_str()) != 0) written = os_error(errno);
  if (!written) ::unlink(temp_path.c_str());
  return written;
}

// The resolved target of `path` when it is a symbolic link to an existing file.
std::optional<std::string> link_target(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace

Result<std::string> launch_path_from_environment(const std::string& exe_link) {
  // The executable's path is required even when APPIMAGE wins: a process whose own path cannot
  // be read is not one whose launch we can describe reliably.
  auto exe = read_link_target(exe_link);
  if (!exe) return exe.error();
  const char* image = std::getenv("APPIMAGE");
  if (image != nullptr && utf8::is_valid(image)) return std::string(image);
  return lossy_utf8(*exe);
}

std::string exec_argument(const std::string& arg) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string plain;
  for (char c : arg) {
    plain.push_back(c);
    if (c == '%') plain.push_back('%');
  }
  if (!arg.empty() && arg.find_first_of(kReserved) == std::string::npos) return plain;
  // Inside double quotes, '"', '`', '$' and '\' take a backslash. The entry's general string
  // escape is applied on top of that, which doubles every backslash once more.
  std::string quoted = "\"";
  for (char c : plain) {
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";  // the quoting backslash, doubled by the string escape
    } else if (c == '\\') {
      quoted += "\\\\\\";  // an escaped backslash, each of the two doubled: four in all
    }
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

Result<std::string> entry_text(const LaunchSpec& spec) {
  if (has_control_character(spec.name)) {
    return make_error("the autostart entry's name contains a control character");
  }
  if (has_control_character(spec.launch_path)) {
    return make_error(
        "the launch path contains a control character, which an autostart entry cannot hold");
  }
  std::string exec = exec_argument(spec.launch_path) + " ";
  for (size_t i = 0; i < spec.args.size(); ++i) {
    if (has_control_character(spec.args[i])) {
      return make_error(
          "a launch argument contains a control character, which an autostart entry cannot hold");
    }
    if (i > 0) exec += " ";
    exec += exec_argument(spec.args[i]);
  }
  return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + spec.name +
         "\nComment=" + spec.name + "startup script\nExec=" + exec +
         "\nStartupNotify=false\nTerminal=false";
}

Result<std::string> Autostart::entry_path() const {
  auto home = home_directory();
  if (!home) return home.error();
  return join(autostart_dir(*home), spec_.name + ".desktop");
}

bool Autostart::is_enabled() const {
  auto path = entry_path();
  struct stat st {};
  return path && ::stat(path->c_str(), &st) == 0;
}

Result<void> Autostart::enable() const {
  auto text = entry_text(spec_);
  if (!text) return text.error();
  auto home = home_directory();
  if (!home) return home.error();
  std::string dir = autostart_dir(*home);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 && ::mkdir(dir.c_str(), 0777) != 0) return os_error(errno);
  std::string file_name = spec_.name + ".desktop";
  std::string path = join(dir, file_name);
  // An entry that is a symbolic link (kept in the user's own files, say) is rewritten where it
  // points, so the link stays; the new text replaces the target in the target's directory.
  if (auto target = link_target(path)) {
    const auto slash = target->rfind('/');
    return replace_file(target->substr(0, slash), *target, target->substr(slash + 1), *text);
  }
  return replace_file(dir, path, file_name, *text);
}

Result<void> Autostart::disable() const {
  auto path = entry_path();
  if (!path) return path.error();
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) return {};
  if (::unlink(path->c_str()) != 0) return os_error(errno);
  return {};
}

}  // namespace platform::autostart
