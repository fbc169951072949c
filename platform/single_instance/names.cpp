// Copyright Tolvaro. Names and launch facts of the single-instance hand-over.
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <glib.h>

#include "platform/base/gobject_ptr.h"
#include "platform/loop/process.h"
#include "platform/single_instance/single_instance.h"

namespace platform::single_instance {

// Derives the bus name and object path from the identifier alone, so a later launch arrives at the
// same strings as the running instance without any exchange. The launch facts are fitted to D-Bus
// strings, which must be UTF-8: arguments are repaired, an unusable directory becomes empty.
std::string bus_name(std::string_view identifier) {
  return std::string(identifier) + ".SingleInstance";
}

// A D-Bus path element may not contain a hyphen, hence the second pass: org.demo.my-app gives
// /org/demo/my_app/SingleInstance.
std::string object_path(std::string_view identifier) {
  std::string path = "/" + bus_name(identifier);
  for (char& c : path) {
    if (c == '.') c = '/';
  }
  for (char& c : path) {
    if (c == '-') c = '_';
  }
  return path;
}

std::vector<std::string> launch_arguments() {
  std::vector<std::string> out;
  for (const auto& arg : loop::process_args()) {
    GFreePtr<char> valid(g_utf8_make_valid(arg.data(), gssize(arg.size())));
    out.emplace_back(valid.get());
  }
  return out;
}

std::string launch_directory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) break;
    // Only ERANGE means the buffer was too small. Doubling from 4096 ends after a failed try with
    // 2 MiB.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return "";
    buffer.resize(buffer.size() * 2);
  }
  std::string dir(buffer.data());
  // Linux marks a directory that has been removed meanwhile this way.
  if (dir.size() >= 10 && dir.compare(dir.size() - 10, 10, " (deleted)") == 0) return "";
  if (!g_utf8_validate(dir.data(), gssize(dir.size()), nullptr)) return "";
  return dir;
}

}  // namespace platform::single_instance
