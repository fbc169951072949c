// Copyright Tolvaro. A stand-in status-notifier watcher for tests, on its own bus connection,
// and a helper that calls bus methods without blocking the main loop.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace live {

// Calls a method and runs the default main context until the answer is in, so that objects
// served on this thread can answer. The reply (or null, with `error` set) is owned by the caller.
GVariant* call_and_wait(GDBusConnection* connection, const char* destination, const char* path,
                        const char* interface, const char* method, GVariant* args,
                        std::string* error = nullptr);

// As call_and_wait, but calls again while the object or method is not served yet: an item
// exports its menu object shortly after it registers. Gives up after five seconds.
GVariant* call_once_served(GDBusConnection* connection, const char* destination, const char* path,
                           const char* interface, const char* method, GVariant* args,
                           std::string* error = nullptr);

// Runs the default main context until `done()` holds or `ms` milliseconds have passed.
template <class Pred>
bool iterate_until(Pred done, int ms = 5000) {
  const gint64 deadline = g_get_monotonic_time() + gint64{ms} * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

class SniWatcher {
 public:
  struct Item {
    std::string sender;  // the unique bus name of the item's connection
    std::string path;    // its object path
  };

  // Connects to the session bus afresh and owns org.kde.StatusNotifierWatcher.
  bool start();
  ~SniWatcher();

  const std::vector<Item>& items() const { return items_; }
  GDBusConnection* connection() const { return connection_; }

 private:
  static void on_method(GDBusConnection*, const char* sender, const char*, const char*,
                        const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                        gpointer self);
  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                               const char* name, GError**, gpointer self);

  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  std::vector<Item> items_;
};

}  // namespace live
