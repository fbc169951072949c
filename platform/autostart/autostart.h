// Copyright Tolvaro. Launch at login through an XDG autostart desktop entry.
//
// The entry is "<home>/.config/autostart/<name>.desktop". Its presence is the whole state:
// nothing is cached, so changes made by the user show at the next query.
#pragma once

#include <string>
#include <vector>

#include "platform/base/result.h"

namespace platform::autostart {

// The values an entry is written from, fixed when the program starts.
struct LaunchSpec {
  std::string name;               // the entry's file name (without ".desktop") and its Name=
  std::string launch_path;        // the program the desktop starts at login
  std::vector<std::string> args;  // extra launch arguments
};

// Where the launch path comes from: `APPIMAGE` when it is set and valid UTF-8 (the image file
// of a program run from an AppImage), else the target of `exe_link` as lossy UTF-8. Fails with
// the system error text when `exe_link` cannot be read, also when `APPIMAGE` is set.
Result<std::string> launch_path_from_environment(const std::string& exe_link = "/proc/self/exe");

// The entry's eight lines (no line feed after the last). Fails when the name, the launch path
// or an argument holds a control character, which no desktop entry line can carry.
Result<std::string> entry_text(const LaunchSpec& spec);

// The Exec= value of one argument after the Desktop Entry Specification: quoted only when it
// holds a reserved character, and "%" doubled so that it is never read as a field code.
std::string exec_argument(const std::string& arg);

class Autostart {
 public:
  explicit Autostart(LaunchSpec spec) : spec_(std::move(spec)) {}

  // The entry's path: `HOME` when set and not empty, else the password database's home
  // directory of the real user. XDG_CONFIG_HOME is deliberately not consulted.
  Result<std::string> entry_path() const;
  // Whether anything exists at the entry's path (following symbolic links). Never fails.
  bool is_enabled() const;
  // Writes the entry, creating the autostart directory (that one directory) when it is missing.
  Result<void> enable() const;
  // Removes the entry; succeeds without doing anything when there is none.
  Result<void> disable() const;

  const LaunchSpec& spec() const { return spec_; }

 private:
  LaunchSpec spec_;
};

}  // namespace platform::autostart
