// Copyright Tolvaro. The global shortcut service as an application service.
#include "platform/shortcuts/service.h"

#include <glib.h>

#include "platform/shortcuts/x11_listener.h"

namespace platform::shortcuts {

// Fits the X11 key listener to the application's service interface. Construction only keeps the
// chords and the handler; init() makes the listener, and later calls are forwarded to it. Before
// init(), changes return an error and is_registered() answers false.
GlobalShortcutService::GlobalShortcutService(std::vector<Chord> initial_chords, Handler handler)
    : initial_chords_(std::move(initial_chords)), handler_(std::move(handler)) {}

GlobalShortcutService::~GlobalShortcutService() = default;

Result<void> GlobalShortcutService::init(app::AppHandle& app, const nlohmann::json&) {
  // The handler gets its own copy of the handle: it runs on the listener thread.
  listener_ = std::make_unique<X11Shortcuts>(
      [app, handler = handler_](const Chord& chord, KeyState state) mutable {
        // Calling an empty std::function would throw, so a service without a handler ignores its
        // key events.
        if (handler) handler(app, chord, state);
      });
  for (const Chord& chord : initial_chords_) {
    // A chord listed twice fails the second time as already registered; that is logged and the
    // loop goes on.
    if (Result<void> r = listener_->register_chord(chord); !r) {
      g_log("platform-shortcuts", G_LOG_LEVEL_WARNING, "%s", r.message().c_str());
    }
  }
  return {};
}

bool GlobalShortcutService::handle_command(ipc::Call&) {
  return false;
}

void GlobalShortcutService::on_exit() {
  // The stopped listener is kept, so a later register_chord() still gets its error.
  if (listener_) listener_->stop();
}

Result<void> GlobalShortcutService::register_chord(const Chord& chord) {
  if (!listener_) return make_error("the global shortcut service has not been started");
  return listener_->register_chord(chord);
}

Result<void> GlobalShortcutService::unregister_chord(const Chord& chord) {
  if (!listener_) return make_error("the global shortcut service has not been started");
  return listener_->unregister_chord(chord);
}

bool GlobalShortcutService::is_registered(const Chord& chord) const {
  return listener_ && listener_->is_registered(chord);
}

}  // namespace platform::shortcuts
