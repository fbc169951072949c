// Copyright Tolvaro. The launcher badge through libunity, loaded at run time.
#define G_LOG_DOMAIN "platform-window"

#include <dlfcn.h>

#include <optional>
#include <string>

#include <glib.h>

#include "platform/loop/main_queue.h"
#include "platform/window/window_impl.h"

namespace platform::window {
namespace {

struct Unity {
  using GetEntry = void* (*)(const char*);
  using SetCount = void (*)(void*, gint64);
  using SetVisible = void (*)(void*, gboolean);
  using GetInspector = void* (*)();
  using IsRunning = gboolean (*)(void*);

  GetEntry get_entry = nullptr;
  SetCount set_count = nullptr;
  SetVisible set_count_visible = nullptr;
  GetInspector get_inspector = nullptr;
  IsRunning is_running = nullptr;
  void* entry = nullptr;  // found once, kept for the life of the process
};

// Loads the library once; nothing when none of the known versions is installed. The handle is
// never closed: libunity registers types with GLib that must outlive any use.
Unity* unity() {
  static std::optional<Unity> loaded = []() -> std::optional<Unity> {
    for (const char* name : {"libunity.so.4", "libunity.so.6", "libunity.so.9"}) {
      void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (!lib) continue;
      Unity u;
      u.get_entry =
          reinterpret_cast<Unity::GetEntry>(dlsym(lib, "unity_launcher_entry_get_for_desktop_id"));
      u.set_count = reinterpret_cast<Unity::SetCount>(dlsym(lib, "unity_launcher_entry_set_count"));
      u.set_count_visible =
          reinterpret_cast<Unity::SetVisible>(dlsym(lib, "unity_launcher_entry_set_count_visible"));
      u.get_inspector =
          reinterpret_cast<Unity::GetInspector>(dlsym(lib, "unity_inspector_get_default"));
      u.is_running =
          reinterpret_cast<Unity::IsRunning>(dlsym(lib, "unity_inspector_get_unity_running"));
      if (u.get_entry && u.set_count && u.set_count_visible) return u;
    }
    return std::nullopt;
  }();
  return loaded ? &*loaded : nullptr;
}

bool launcher_running(Unity& u) {
  if (!u.get_inspector || !u.is_running) return true;  // no way to ask: try anyway
  void* inspector = u.get_inspector();
  return inspector && u.is_running(inspector);
}

}  // namespace

Result<void> set_launcher_badge(const std::string& desktop_id, std::optional<int64_t> count) {
  loop::assert_main_thread("set_launcher_badge");
  Unity* u = unity();
  if (!u) {
    return make_error(
        "the desktop shows no launcher badge: no launcher library (libunity) is "
        "installed");
  }
  if (!launcher_running(*u)) {
    return make_error("the desktop shows no launcher badge: no launcher is running");
  }
  if (!u->entry) u->entry = u->get_entry(desktop_id.c_str());
  if (!u->entry) return make_error("the launcher has no entry for " + desktop_id);
  if (count) u->set_count(u->entry, *count);
  u->set_count_visible(u->entry, count.has_value());
  return {};
}

}  // namespace platform::window
