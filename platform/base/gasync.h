// Copyright Tolvaro. C++ callables as the completion callbacks of GIO's asynchronous calls.
#pragma once

#include <functional>
#include <memory>

#include <gio/gio.h>

#include "platform/base/gsignal.h"

namespace platform {

// What a `*_async` call of GIO wants as its callback: a function and its data. The callable runs
// once, on the main context that was the thread default when the call started, and is freed
// after it. GIO calls every started operation's callback exactly once (with
// G_IO_ERROR_CANCELLED after a cancel), so the callable is never leaked; it must not point to
// anything that may have gone by then: capture owners or weak references, not `this`.
struct AsyncCallback {
  GAsyncReadyCallback function;
  gpointer data;
};

using AsyncFn = std::function<void(GObject* source, GAsyncResult* result)>;

namespace detail {
inline void async_trampoline(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<AsyncFn> fn(static_cast<AsyncFn*>(data));
  try {
    (*fn)(source, result);
  } catch (...) {
    log_callback_exception("asynchronous callback");
  }
}
}  // namespace detail

inline AsyncCallback on_ready(AsyncFn fn) {
  return {&detail::async_trampoline, new AsyncFn(std::move(fn))};
}

// Whether an asynchronous call ended because its cancellable was cancelled.
inline bool is_cancelled(const GError* error) {
  return error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace platform
