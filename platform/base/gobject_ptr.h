// Copyright Tolvaro. Owned references to GLib and GObject values.
//
// Every reference the program holds on a GObject goes through GObjectPtr, and every other GLib
// allocation through one of the unique_ptr deleters below, so that no code outside this header
// calls g_object_unref or g_free by hand.
#pragma once

#include <memory>
#include <utility>

#include <glib-object.h>
#include <glib.h>

namespace platform {

// A strong reference to a GObject (or a subclass T). Making one says how the reference came:
// - adopt(p): the caller hands over a reference it owns (a "transfer full" return value). A
//   floating reference (a fresh GtkWidget, say) is sunk, so the pointer then owns it outright.
// - ref(p): the caller only lends the object ("transfer none"); a new reference is taken. A
//   floating reference is sunk instead of adding one.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  GObjectPtr(std::nullptr_t) {}  // NOLINT: implicit on purpose

  [[nodiscard]] static GObjectPtr adopt(T* p) {
    if (p && g_object_is_floating(p)) g_object_ref_sink(p);
    return GObjectPtr(p);
  }
  [[nodiscard]] static GObjectPtr ref(T* p) {
    if (p) g_object_ref_sink(p);
    return GObjectPtr(p);
  }

  GObjectPtr(const GObjectPtr& other) : p_(other.p_) {
    if (p_) g_object_ref(p_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~GObjectPtr() { reset(); }

  void reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) g_object_unref(p);
  }
  // Gives up the reference without dropping it: the caller now owns it.
  [[nodiscard]] T* release() noexcept { return std::exchange(p_, nullptr); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  bool operator==(const GObjectPtr& other) const noexcept { return p_ == other.p_; }

 private:
  explicit GObjectPtr(T* p) : p_(p) {}
  T* p_ = nullptr;
};

// A deleter that calls a C release function, for the boxed and plain GLib types.
template <auto Release>
struct CDeleter {
  template <class T>
  void operator()(T* p) const noexcept {
    if (p) Release(p);
  }
};

struct GFreeDeleter {
  void operator()(void* p) const noexcept { g_free(p); }
};

template <class T = char>
using GFreePtr = std::unique_ptr<T, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, CDeleter<g_error_free>>;
using GVariantPtr = std::unique_ptr<GVariant, CDeleter<g_variant_unref>>;
using GBytesPtr = std::unique_ptr<GBytes, CDeleter<g_bytes_unref>>;
using GStrvPtr = std::unique_ptr<gchar*, CDeleter<g_strfreev>>;
using GMainContextPtr = std::unique_ptr<GMainContext, CDeleter<g_main_context_unref>>;
using GMainLoopPtr = std::unique_ptr<GMainLoop, CDeleter<g_main_loop_unref>>;

// A GVariant that may have come floating (g_variant_new_*): sinks it so the pointer owns it.
inline GVariantPtr adopt_variant(GVariant* v) {
  return GVariantPtr(v ? g_variant_ref_sink(v) : nullptr);
}

}  // namespace platform
