// Copyright Tolvaro. System-wide key grabs on the X server, served by a thread of their own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/shortcuts/chord.h"

namespace platform::shortcuts {

// One X connection and one listener thread. The thread grabs each registered chord on the root
// window (also with Caps Lock, Num Lock and both, so that neither changes the match), reads the
// key events and reports each press and release of a registered chord to the handler. Between
// them it sleeps on the X connection and a wake-up descriptor, with no timer: a key event or a
// request wakes it at once, and an idle listener costs no wake-ups at all.
//
// The handler runs on the listener thread while the table of registered chords is locked: it
// must not wait for anything, and must not register or unregister chords.
class X11Shortcuts {
 public:
  using Handler = std::function<void(const Chord& chord, KeyState state)>;

  // Connects to `display` (nothing: the DISPLAY variable) and starts the listener. Without a
  // connection no thread runs and every registration fails with the reason.
  explicit X11Shortcuts(Handler handler, std::optional<std::string> display = std::nullopt);
  ~X11Shortcuts();
  X11Shortcuts(const X11Shortcuts&) = delete;
  X11Shortcuts& operator=(const X11Shortcuts&) = delete;

  // Each waits until the listener thread has carried the request out and answers its outcome.
  Result<void> register_chord(const Chord& chord);
  Result<void> unregister_chord(const Chord& chord);
  bool is_registered(const Chord& chord) const;

  // Whether the X connection stands and the listener runs.
  bool connected() const;

  // Ends the listener before the object goes: releases every grab, closes the connection, and
  // fails every later request. The handler is not called after it returns. Idempotent; not from
  // the handler.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::shortcuts
