// Copyright Tolvaro. The global shortcut service: system-wide key chords for the application.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/app/service.h"
#include "platform/ipc/call.h"
#include "platform/shortcuts/chord.h"

namespace platform::shortcuts {

class X11Shortcuts;

// Kept in managed state under its own type. Its one handler receives every press and every
// release of each registered chord, with the chord as registered, on the listener thread while
// the table of chords is locked (see X11Shortcuts).
//
// Without an X server (no DISPLAY, a failed connection, a Wayland-only session) every
// registration fails with the reason; nothing is grabbed and nothing is reported.
class GlobalShortcutService : public app::Service {
 public:
  using Handler = std::function<void(app::AppHandle& app, const Chord& chord, KeyState state)>;

  GlobalShortcutService(std::vector<Chord> initial_chords, Handler handler);
  ~GlobalShortcutService() override;

  std::string_view command_namespace() const override { return "global-shortcut"; }
  // Connects to the X server and registers the initial chords; a chord that cannot be
  // registered is skipped with a warning, as the build must not fail for want of an X server.
  Result<void> init(app::AppHandle& app, const nlohmann::json& settings) override;
  // No window is granted this service's page commands: every one is left unanswered here.
  bool handle_command(ipc::Call& call) override;
  // Stops the listener: the grabs go, the handler is not called again, and its thread ends
  // before anything it points to.
  void on_exit() override;

  // Each waits until the listener has taken (or given up) the grab. Not from the handler.
  Result<void> register_chord(const Chord& chord);
  Result<void> unregister_chord(const Chord& chord);
  bool is_registered(const Chord& chord) const;

 private:
  std::vector<Chord> initial_chords_;
  Handler handler_;
  std::unique_ptr<X11Shortcuts> listener_;  // set once by init()
};

}  // namespace platform::shortcuts
