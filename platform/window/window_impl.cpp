// Copyright Tolvaro. Requests to one window, from any thread.
#define G_LOG_DOMAIN "platform-window"

#include "platform/window/window_impl.h"

#include <webkit2/webkit2.h>

#include "platform/loop/main_queue.h"
#include "platform/window/manager.h"

namespace platform::window {

WindowImpl::WindowImpl(WindowManager& manager, std::string label)
    : manager_(manager), label_(std::move(label)) {}

WindowImpl::~WindowImpl() {
  if (loop::on_main_thread()) return;  // the members release their references here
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
  if (!loop::post_to_main([held] { (void)held; })) {
    new std::shared_ptr<Held>(held);  // deliberately kept: the loop is gone
  }
}

Result<void> WindowImpl::gone() const {
  return make_error("window `" + label_ + "` has been closed");
}

Result<void> WindowImpl::request(std::function<void(WindowImpl&)> op) {
  if (!alive_.load()) return gone();
  auto self = shared_from_this();
  bool delivered = loop::run_on_main([self, op = std::move(op)] {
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

namespace {

// A close request waits until the window's page has taken every answer sent to it before: a
// script evaluation is a round trip to the web process, which handles its messages in order, so
// its completion means the page has run the earlier answers. A page that does not come back
// within a second is closed all the same.
struct PendingClose {
  std::shared_ptr<WindowImpl> window;
  uint64_t ticket = 0;
  bool done = false;
  guint timeout = 0;
};
constexpr guint kPageFlushTimeoutMs = 1000;

void finish_close(const std::shared_ptr<PendingClose>& pending) {
  if (pending->done) return;
  pending->done = true;
  if (pending->timeout) g_source_remove(std::exchange(pending->timeout, 0));
  pending->window->close_if_current(pending->ticket);
}

void on_page_flushed(GObject* view, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<std::shared_ptr<PendingClose>> pending(
      static_cast<std::shared_ptr<PendingClose>*>(data));
  GError* error = nullptr;
  GObjectPtr<JSCValue> value = GObjectPtr<JSCValue>::adopt(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
  GErrorPtr owned_error(error);
  finish_close(*pending);
}

gboolean on_page_flush_timeout(gpointer data) noexcept {
  auto& pending = *static_cast<std::shared_ptr<PendingClose>*>(data);
  pending->timeout = 0;
  finish_close(pending);
  return G_SOURCE_REMOVE;
}

void delete_pending(gpointer data) noexcept {
  delete static_cast<std::shared_ptr<PendingClose>*>(data);
}

}  // namespace

void WindowImpl::close_if_current(uint64_t ticket) {
  uint64_t expected = ticket;
  if (alive_.load() && close_ticket_.compare_exchange_strong(expected, 0)) {
    gtk_window_close(gtk_window());
  }
}

Result<void> WindowImpl::close() {
  if (!alive_.load()) return gone();
  // As the window's close button: a delete-event on a later turn of the loop, never at once, and
  // only once the page has taken the answers sent before (so a page that asked for its own
  // window to close still gets its answer). Only the latest close request is carried out, and
  // only while no show, unminimize or focus request has come after it.
  uint64_t ticket = next_close_ticket_.fetch_add(1) + 1;
  close_ticket_.store(ticket);
  auto self = shared_from_this();
  if (!loop::post_to_main([self, ticket] {
        if (!self->alive_.load() || self->close_ticket_.load() != ticket) return;
        auto pending = std::make_shared<PendingClose>(PendingClose{self, ticket});
        pending->timeout =
            g_timeout_add_full(G_PRIORITY_DEFAULT, kPageFlushTimeoutMs, on_page_flush_timeout,
                               new std::shared_ptr<PendingClose>(pending), delete_pending);
        webkit_web_view_evaluate_javascript(self->web_view(), "0", -1, nullptr, nullptr, nullptr,
                                            on_page_flushed,
                                            new std::shared_ptr<PendingClose>(pending));
      })) {
    return make_error("the event loop has ended");
  }
  return {};
}

Result<bool> WindowImpl::is_visible() const {
  if (!loop::on_main_thread()) return make_error("window queries answer on the main thread only");
  if (!alive_.load()) return gone().error();
  return bool(gtk_widget_get_visible(window_.get()));
}

Result<bool> WindowImpl::is_focused() const {
  if (!loop::on_main_thread()) return make_error("window queries answer on the main thread only");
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
  loop::assert_main_thread("Window::eval");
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
