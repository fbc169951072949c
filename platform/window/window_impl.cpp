// Copyright Tolvaro. Requests to one window, from any thread.
#define G_LOG_DOMAIN "platform-window"

#include "platform/window/window_impl.h"

#include "platform/app/main_queue.h"
#include "platform/window/manager.h"

namespace platform::window {

WindowImpl::WindowImpl(WindowManager& manager, std::string label)
    : manager_(manager), label_(std::move(label)) {}

WindowImpl::~WindowImpl() {
  if (app::on_main_thread()) return;  // the members release their references here
  // GTK objects are released on the main thread only. When the last handle of a window is
  // dropped elsewhere, its references travel to the loop; once the loop has ended they are
  // left to the process's exit.
  struct Held {
    GObjectPtr<GtkWidget> window, webview;
    std::unique_ptr<menu::RealisedMenu> menu;
    std::vector<SignalGuard> signals;
  };
  auto held = std::make_shared<Held>(
      Held{std::move(window_), std::move(webview_), std::move(menu_), std::move(signals_)});
  if (!app::post_to_main([held] { (void)held; })) {
    new std::shared_ptr<Held>(held);  // deliberately kept: the loop is gone
  }
}

Result<void> WindowImpl::gone() const {
  return make_error("window `" + label_ + "` has been closed");
}

Result<void> WindowImpl::request(std::function<void(WindowImpl&)> op) {
  if (!alive_.load()) return gone();
  auto self = shared_from_this();
  bool delivered = app::run_on_main([self, op = std::move(op)] {
    if (self->alive_.load()) op(*self);
  });
  if (!delivered) return make_error("the event loop has ended");
  return {};
}

void WindowImpl::cancel_close() {
  close_ticket_.store(0);
}

Result<void> WindowImpl::show() {
  cancel_close();
  return request([](WindowImpl& w) { gtk_widget_show(w.window_.get()); });
}

Result<void> WindowImpl::hide() {
  return request([](WindowImpl& w) { gtk_widget_hide(w.window_.get()); });
}

Result<void> WindowImpl::unminimize() {
  cancel_close();
  return request([](WindowImpl& w) { gtk_window_deiconify(w.gtk_window()); });
}

Result<void> WindowImpl::set_focus() {
  cancel_close();
  return request([](WindowImpl& w) {
    gtk_window_present(w.gtk_window());
    gtk_widget_grab_focus(w.webview_.get());
  });
}

Result<void> WindowImpl::close() {
  if (!alive_.load()) return gone();
  // As the window's close button: a delete-event on a later turn of the loop, never at once,
  // so a page that asked for its own window to close still gets its answer first. Only the
  // latest close request is carried out, and only while no show, unminimize or focus request
  // has come after it.
  uint64_t ticket = next_close_ticket_.fetch_add(1) + 1;
  close_ticket_.store(ticket);
  auto self = shared_from_this();
  if (!app::post_to_main([self, ticket] {
        uint64_t expected = ticket;
        if (self->alive_.load() && self->close_ticket_.compare_exchange_strong(expected, 0)) {
          gtk_window_close(self->gtk_window());
        }
      })) {
    return make_error("the event loop has ended");
  }
  return {};
}

Result<bool> WindowImpl::is_visible() const {
  if (!app::on_main_thread()) return make_error("window queries answer on the main thread only");
  if (!alive_.load()) return gone().error();
  return bool(gtk_widget_get_visible(window_.get()));
}

Result<bool> WindowImpl::is_focused() const {
  if (!app::on_main_thread()) return make_error("window queries answer on the main thread only");
  if (!alive_.load()) return gone().error();
  return bool(gtk_window_is_active(GTK_WINDOW(window_.get())));
}

Result<void> WindowImpl::set_badge(std::optional<int64_t> count) {
  std::string desktop_id = manager_.defaults().desktop_id;
  return request([desktop_id, count](WindowImpl&) { set_launcher_badge(desktop_id, count); });
}

Result<void> WindowImpl::eval(std::string script) {
  return request([script = std::move(script)](WindowImpl& w) { w.run_script(script); });
}

void WindowImpl::run_script(const std::string& script) {
  app::assert_main_thread("Window::eval");
  if (!alive_.load()) return;
  // The result is not awaited: no callback, so WebKit drops it.
  webkit_web_view_evaluate_javascript(web_view(), script.data(), gssize(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void WindowImpl::on_destroyed() {
  if (!alive_.exchange(false)) return;
  manager_.window_destroyed(label_);
}

}  // namespace platform::window
