// Copyright Tolvaro. Signal handlers as C++ callables, with guards that disconnect them.
#pragma once

#include <functional>
#include <utility>

#include <glib-object.h>

#include "platform/base/gobject_ptr.h"

namespace platform {

namespace detail {
// Logged in the including module's log domain.
inline void log_callback_exception(const char* what) noexcept {
  g_critical("an exception escaped a %s; it was dropped", what);
}

template <class Sig>
struct SignalTrampoline;

// The C side of a signal handler: the emitter's arguments, then our closure as user data. It
// never lets an exception cross into C; a throwing handler is logged and answers a default value.
template <class R, class... A>
struct SignalTrampoline<R(A...)> {
  using Fn = std::function<R(A...)>;
  static R call(A... args, gpointer data) noexcept {
    try {
      return (*static_cast<Fn*>(data))(args...);
    } catch (...) {
      log_callback_exception("signal handler");
      if constexpr (!std::is_void_v<R>) return R{};
    }
  }
  static void destroy(gpointer data, GClosure*) noexcept { delete static_cast<Fn*>(data); }
};
}  // namespace detail

// Owns one signal connection: the destructor disconnects it. It holds a reference on the
// instance, so the instance outlives the connection.
class SignalGuard {
 public:
  SignalGuard() = default;
  SignalGuard(GObjectPtr<GObject> instance, gulong id) : instance_(std::move(instance)), id_(id) {}
  SignalGuard(SignalGuard&& other) noexcept
      : instance_(std::move(other.instance_)), id_(std::exchange(other.id_, 0)) {}
  SignalGuard& operator=(SignalGuard&& other) noexcept {
    if (this != &other) {
      disconnect();
      instance_ = std::move(other.instance_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
  ~SignalGuard() { disconnect(); }

  void disconnect() noexcept {
    if (id_ && instance_ && g_signal_handler_is_connected(instance_.get(), id_)) {
      g_signal_handler_disconnect(instance_.get(), id_);
    }
    id_ = 0;
    instance_.reset();
  }
  bool connected() const { return id_ != 0; }

 private:
  GObjectPtr<GObject> instance_;
  gulong id_ = 0;
};

// Connects `fn` to `signal` of `instance`. Sig is the handler's C signature without the trailing
// user-data pointer, the emitting instance first: connect<gboolean(GtkWidget*, GdkEvent*)>(...).
template <class Sig>
[[nodiscard]] SignalGuard connect(gpointer instance, const char* signal,
                                  std::function<Sig> fn) {
  using T = detail::SignalTrampoline<Sig>;
  auto* data = new typename T::Fn(std::move(fn));
  gulong id = g_signal_connect_data(instance, signal, G_CALLBACK(&T::call), data, &T::destroy,
                                    GConnectFlags(0));
  return SignalGuard(GObjectPtr<GObject>::ref(G_OBJECT(instance)), id);
}

}  // namespace platform
