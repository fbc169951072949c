// Copyright Tolvaro. The private desktop shared by the tests of one process: an Xvfb, a session
// bus and a runtime directory. GTK and the process's shared bus connection bind to the first
// ones they see, so there is one set per process, started on first use.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "live_env.h"

namespace live {

struct Desktop {
  Xvfb xvfb;
  SessionBus bus;
  std::string runtime_dir;
  bool ok = false;

  static Desktop& get() {
    static Desktop desktop;
    return desktop;
  }
  ~Desktop() {
    if (!runtime_dir.empty()) std::filesystem::remove_all(runtime_dir);
  }

 private:
  Desktop() {
    char pattern[] = "/tmp/desktop-live-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    runtime_dir = pattern;
    setenv("XDG_RUNTIME_DIR", pattern, 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    ok = xvfb.start() && bus.start();
  }
};

}  // namespace live
