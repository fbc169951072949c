// Copyright Tolvaro. The window service: every window of the application, by label.
#define G_LOG_DOMAIN "platform-window"

#include "platform/window/manager.h"

#include "platform/loop/main_queue.h"
#include "platform/window/window_impl.h"

namespace platform::window {

// Keeps the application's windows by label and tells the hooks when one goes. A window enters the
// map once it is built and leaves it when GTK has destroyed it; in between, lookups hand out
// shared pointers. The mutex guards the map and is not recursive, so the methods here release it
// before they run window code or hooks, which may call back into the manager.
WindowManager::WindowManager(std::shared_ptr<WebContext> context, WindowDefaults defaults,
                             WindowHooks hooks)
    : context_(std::move(context)), defaults_(std::move(defaults)), hooks_(std::move(hooks)) {}

WindowManager::~WindowManager() = default;

Result<std::shared_ptr<Window>> WindowManager::create(const WindowOptions& options) {
  if (!loop::on_main_thread()) return make_error("windows are created on the main thread only");
  {
    // A taken label is refused before anything is built. The lock ends with this block because
    // build_window() receives this manager, and a lookup from there would deadlock.
    std::lock_guard lock(mutex_);
    if (windows_.count(options.label)) {
      return make_error("a window with label `" + options.label + "` already exists");
    }
  }
  auto built = build_window(*this, options);
  if (!built) return built.error();
  std::shared_ptr<WindowImpl> window = std::move(built).value();
  {
    std::lock_guard lock(mutex_);
    windows_.emplace(options.label, window);
  }
  return std::shared_ptr<Window>(window);
}

std::shared_ptr<Window> WindowManager::find(std::string_view label) const {
  return find_impl(label);
}

std::shared_ptr<WindowImpl> WindowManager::find_impl(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

size_t WindowManager::count() const {
  std::lock_guard lock(mutex_);
  return windows_.size();
}

std::vector<std::string> WindowManager::labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& entry : windows_) out.push_back(entry.first);
  return out;
}

void WindowManager::eval_in(const std::string& webview_label, std::string script) const {
  std::shared_ptr<WindowImpl> window;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(webview_label);
    if (it == windows_.end()) return;
    // The copy keeps the window in being once the lock is gone, whatever happens to its map entry.
    window = it->second;
  }
  window->run_script(script);
}

void WindowManager::window_destroyed(const std::string& label) {
  std::shared_ptr<WindowImpl> window;
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    // A repeated notice for the same label stops here, so the hooks run once per removal.
    if (it == windows_.end()) return;
    window = std::move(it->second);
    windows_.erase(it);
    last = windows_.empty();
  }
  // The window has left the map by now, so a hook that looks up the label does not find it.
  if (hooks_.page_gone) hooks_.page_gone(label);
  // The window's own destroy handler is running: its last reference goes on a later turn.
  release_on_main(std::move(window));
  if (last && hooks_.last_window_closed) hooks_.last_window_closed();
}

}  // namespace platform::window
