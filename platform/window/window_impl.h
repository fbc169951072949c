// Copyright Tolvaro. One top-level window holding the menu bar and one web view.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/app/window_options.h"
#include "platform/base/gobject_ptr.h"
#include "platform/base/gsignal.h"
#include "platform/menu/gtk_menu.h"
#include "platform/window/window.h"

namespace platform::window {

class WindowManager;

class WindowImpl : public Window, public std::enable_shared_from_this<WindowImpl> {
 public:
  WindowImpl(WindowManager& manager, WindowOptions options);
  ~WindowImpl() override;

  const std::string& label() const override { return options_.label; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  Result<void> close() override;
  // Closes the window when `ticket` is still the close request to carry out (main thread).
  void close_if_current(uint64_t ticket);
  Result<bool> is_visible() const override;
  Result<bool> is_focused() const override;
  Result<void> set_badge(std::optional<int64_t> count) override;
  Result<void> eval(std::string script) override;

  // Main thread. The widgets are made by the window builder (window_build.cpp).
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_.get()); }
  WebKitWebView* web_view() const { return WEBKIT_WEB_VIEW(webview_.get()); }
  // The options the window was made with (its size and flags as first asked for).
  const WindowOptions& options() const { return options_; }
  WindowManager& manager() const { return manager_; }
  bool alive() const { return alive_.load(); }
  void run_script(const std::string& script);
  // Puts `menu` above the web view in place of the window's current menu bar, if any, with its
  // accelerators; null leaves the window without a menu bar (main thread).
  void replace_menu(std::unique_ptr<menu::RealisedMenu> menu);

 private:
  friend class WindowBuilder;
  // Runs `op` on the main thread: at once there, posted from elsewhere. Fails when the window
  // is gone or the loop has ended.
  Result<void> request(std::function<void(WindowImpl&)> op);
  Result<void> gone() const;
  void on_destroyed();
  // A show, unminimize or focus request drops the close request still waiting, if any.
  void cancel_close();

  // What the page side watches (window_page.cpp), main thread.
  void on_load_failed(const char* failing_uri, GError* error);
  bool on_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void on_web_process_ended(WebKitWebProcessTerminationReason reason);
  // The first placement and focus (window_place.cpp), main thread.
  void place_before_map();
  void on_first_map();

  WindowManager& manager_;
  const WindowOptions options_;
  std::atomic<bool> alive_{true};
  // The close request still to be carried out (0: none), and the source of their numbers.
  std::atomic<uint64_t> close_ticket_{0};
  std::atomic<uint64_t> next_close_ticket_{0};
  // Main-thread state. The references keep the objects' memory valid after GTK has destroyed
  // the window, so a late request only reads `alive_` and never touches freed objects.
  GObjectPtr<GtkWidget> window_;
  GObjectPtr<GtkWidget> webview_;
  GtkWidget* box_ = nullptr;  // the window's child: menu bar and web view; the window owns it
  std::unique_ptr<menu::RealisedMenu> menu_;
  std::vector<SignalGuard> signals_;
  bool mapped_once_ = false;
  // The address whose main-frame load failed last, while the engine's error page stands for it.
  std::optional<std::string> failed_address_;
  // When the page was reloaded after its web process ended, the latest last (monotonic, us).
  std::deque<gint64> restarts_;
};

// Makes the widgets of a window from its options (main thread).
Result<std::shared_ptr<WindowImpl>> build_window(WindowManager& manager,
                                                 const WindowOptions& options);

// The launcher badge through libunity: a count, or none to clear it (main thread). Fails when the
// desktop has no launcher that shows one.
Result<void> set_launcher_badge(const std::string& desktop_id, std::optional<int64_t> count);

// Hands the last reference of a main-thread object to the loop, to be dropped on a later turn,
// or keeps it for the rest of the process when the loop has ended.
void release_on_main(std::shared_ptr<void> last);

}  // namespace platform::window
