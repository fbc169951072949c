// Copyright Tolvaro. Opening addresses and paths with the desktop's launcher programs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace platform::opener {

// One program start: the program (looked up in PATH as execvp does when it has no "/") and the
// arguments after its name. Every argument is one element of the argument vector: no shell.
struct Command {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const Command&) const = default;
};

// Starts the program detached and reports whether it could be executed: standard streams on
// /dev/null, a session of its own, not a child of this process (it is reparented at once and
// never waited for), environment and working directory inherited. Fails with the system error
// text of the failed start, or "nul byte found in provided data" (nothing is started then).
// `search_path` stands in for the PATH variable when given (tests); without it PATH is read.
Result<void> start_detached(const Command& command,
                            const std::optional<std::string>& search_path = std::nullopt);

// The files the Windows Subsystem for Linux test reads (replaceable for tests).
struct ProbeFiles {
  std::string osrelease = "/proc/sys/kernel/osrelease";
  std::string version = "/proc/version";
  std::string dockerenv = "/.dockerenv";
  std::string cgroup = "/proc/self/cgroup";
};

// Whether the system runs under Windows Subsystem for Linux and not inside a Docker container.
// Each of the two answers is worked out once, on first need, and then kept; concurrent first
// askers wait for the one computation.
class WslProbe {
 public:
  explicit WslProbe(ProbeFiles files = {});
  ~WslProbe();
  bool is_wsl() const;

 private:
  struct Memo;
  ProbeFiles files_;
  std::unique_ptr<Memo> memo_;
};

// Opens addresses and paths: with a named program, or with the first launcher of the table
// (wslview under WSL, then xdg-open, gio open, gnome-open, kde-open) that starts.
class Opener {
 public:
  // `search_path` replaces the PATH variable for the launcher lookup (tests).
  explicit Opener(ProbeFiles files = {}, std::optional<std::string> search_path = std::nullopt);

  // The launchers for `target`, in the order they are tried.
  std::vector<Command> launchers(std::string_view target) const;
  // Success once one start succeeded; else the last attempt's error.
  Result<void> open(std::string_view target, const std::optional<std::string>& with) const;

 private:
  std::shared_ptr<WslProbe> probe_;
  std::optional<std::string> search_path_;
};

}  // namespace platform::opener
