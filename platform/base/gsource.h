// Copyright Tolvaro. A timer on a main context that is owned like any other object.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include <glib.h>

#include "platform/base/gobject_ptr.h"
#include "platform/base/gsignal.h"

namespace platform {

// A one-shot timer of the main context that is the thread default when it is made, re-armable
// (a stall limit moves its deadline with every chunk that arrives). The callback runs on that
// context's thread. Destroying the Deadline removes its source, so the callback can never run
// after its owner has gone; the owner may destroy it from within the callback itself.
class Deadline {
 public:
  explicit Deadline(std::function<void()> fire)
      : fire_(std::make_unique<std::function<void()>>(std::move(fire))) {
    static GSourceFuncs funcs = {nullptr, nullptr, &Deadline::dispatch, nullptr, nullptr, nullptr};
    source_ = g_source_new(&funcs, sizeof(Source));
    reinterpret_cast<Source*>(source_)->fire = fire_.get();
    g_source_set_name(source_, "platform-deadline");
    g_source_set_ready_time(source_, -1);
    GMainContextPtr context(g_main_context_ref_thread_default());
    g_source_attach(source_, context.get());
  }
  ~Deadline() {
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  // Fires once `delay` from now (replacing an earlier deadline); a negative delay fires at once.
  void arm_in(std::chrono::microseconds delay) {
    const gint64 now = g_get_monotonic_time();
    g_source_set_ready_time(source_, now + std::max<gint64>(0, delay.count()));
  }
  void disarm() { g_source_set_ready_time(source_, -1); }

 private:
  struct Source {
    GSource base;
    std::function<void()>* fire;
  };

  static gboolean dispatch(GSource* source, GSourceFunc, gpointer) noexcept {
    g_source_set_ready_time(source, -1);
    // A copy runs, so the callback may destroy the Deadline (and the original with it).
    std::function<void()> fire = *reinterpret_cast<Source*>(source)->fire;
    try {
      fire();
    } catch (...) {
      detail::log_callback_exception("timer callback");
    }
    return G_SOURCE_CONTINUE;
  }

  std::unique_ptr<std::function<void()>> fire_;
  GSource* source_ = nullptr;
};

}  // namespace platform
