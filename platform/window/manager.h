// Copyright Tolvaro. The window service: every window of the application, by label.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "platform/app/description.h"
#include "platform/app/window_options.h"
#include "platform/base/gsignal.h"
#include "platform/menu/gtk_menu.h"
#include "platform/window/web_context.h"
#include "platform/window/window.h"

namespace platform::window {

class WindowImpl;

// What the window service needs from the rest of the application.
struct WindowHooks {
  // The realised application menu for a new window; null when the application has none.
  std::function<std::unique_ptr<menu::RealisedMenu>()> make_menu;
  // Adds what the application gives every page of a new web view (the command channel's
  // handler and bridge) to that web view's own content manager; the connection it makes lasts
  // as long as the guard, which the window keeps.
  std::function<SignalGuard(WebKitUserContentManager*, const std::string& webview_label)>
      prepare_content;
  // The page shown in a web view went away (a new document, a crash, a closed window).
  std::function<void(const std::string& webview_label)> page_gone;
  // The last window has been destroyed.
  std::function<void()> last_window_closed;
};

struct WindowDefaults {
  std::string local_scheme;            // LocalPath addresses load from here
  std::string desktop_id;              // for the launcher badge: "<product name>.desktop"
  std::optional<app::IconImage> icon;  // every window's icon
  bool devtools = false;               // for windows whose options leave `devtools` unset
};

class WindowManager {
 public:
  WindowManager(std::shared_ptr<WebContext> context, WindowDefaults defaults, WindowHooks hooks);
  ~WindowManager();

  // Makes a window and its web view (main thread). Refused when the label is taken.
  Result<std::shared_ptr<Window>> create(const WindowOptions& options);
  // Any thread; nullptr when no window has the label.
  std::shared_ptr<Window> find(std::string_view label) const;
  std::shared_ptr<WindowImpl> find_impl(std::string_view label) const;
  size_t count() const;
  std::vector<std::string> labels() const;
  // Runs a script in a web view by label; nothing happens when there is none (main thread).
  void eval_in(const std::string& webview_label, std::string script) const;
  // Replaces the menu bar of the window `label` (main thread; menu_bar.cpp). Fails when there
  // is no such window.
  Result<void> set_menu(std::string_view label, std::unique_ptr<menu::RealisedMenu> menu);
  // The window's GTK window, for what is shown over it (main thread); null when there is none.
  GtkWindow* gtk_window(std::string_view label) const;

  WebContext& web_context() const { return *context_; }
  const WindowDefaults& defaults() const { return defaults_; }
  const WindowHooks& hooks() const { return hooks_; }

  // Called by a window when GTK has destroyed it (main thread).
  void window_destroyed(const std::string& label);

 private:
  std::shared_ptr<WebContext> context_;
  WindowDefaults defaults_;
  WindowHooks hooks_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<WindowImpl>, std::less<>> windows_;
};

}  // namespace platform::window
