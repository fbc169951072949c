// Copyright Tolvaro. One top-level window holding the menu bar and one web view.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/base/gobject_ptr.h"
#include "platform/base/gsignal.h"
#include "platform/menu/gtk_menu.h"
#include "platform/window/window.h"

namespace platform::window {

class WindowManager;

class WindowImpl : public Window, public std::enable_shared_from_this<WindowImpl> {
 public:
  WindowImpl(WindowManager& manager, std::string label);
  ~WindowImpl() override;

  const std::string& label() const override { return label_; }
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
  bool alive() const { return alive_.load(); }
  void run_script(const std::string& script);
  // Puts `menu` in place of the window's menu bar; null takes the menu bar away (main thread;
  // menu_bar.cpp).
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

  WindowManager& manager_;
  std::string label_;
  std::atomic<bool> alive_{true};
  // The close request still to be carried out (0: none), and the source of their numbers.
  std::atomic<uint64_t> close_ticket_{0};
  std::atomic<uint64_t> next_close_ticket_{0};
  // Main-thread state. The references keep the objects' memory valid after GTK has destroyed
  // the window, so a late request only reads `alive_` and never touches freed objects.
  GObjectPtr<GtkWidget> window_;
  GObjectPtr<GtkWidget> webview_;
  std::unique_ptr<menu::RealisedMenu> menu_;
  std::vector<SignalGuard> signals_;
};

// Makes the widgets of a window from its options (main thread).
Result<std::shared_ptr<WindowImpl>> build_window(WindowManager& manager,
                                                 const struct WindowOptions& options);

// The launcher badge through libunity, when it can be loaded and the launcher runs (main thread).
void set_launcher_badge(const std::string& desktop_id, std::optional<int64_t> count);

}  // namespace platform::window
