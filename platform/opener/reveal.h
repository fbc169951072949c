// Copyright Tolvaro. Showing a file in the desktop's file manager.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/opener/launcher.h"

namespace platform::opener {

// Asks the file manager to show items (org.freedesktop.FileManager1.ShowItems on the session
// bus); when that fails, opens the item's parent directory with the opener instead.
//
// The bus work is asynchronous on the main loop, over one connection of the revealer's own (made
// on first use, made again once the bus has closed it) and with a cancellable that the
// destructor cancels: no thread waits for the bus or the file manager, and a call still under
// way when the revealer goes ends without touching it. Only the fallback, which waits for a
// program's exec, runs on the task runtime.
class Revealer {
 public:
  using Done = std::function<void(Result<void>)>;

  // `bus_address` replaces the session bus's address when given (tests).
  explicit Revealer(Opener opener, std::optional<std::string> bus_address = std::nullopt);
  ~Revealer();
  Revealer(const Revealer&) = delete;
  Revealer& operator=(const Revealer&) = delete;

  // Shows `path` and calls `done` exactly once, on the main loop's thread or a worker: success
  // when the file manager showed it or its parent directory was opened; the system error text
  // when the path does not resolve; the opener's error when neither worked (the file manager's
  // own error is then logged). Any thread; the main loop must run for the answer to come.
  void reveal(std::string_view path, Done done);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace platform::opener
