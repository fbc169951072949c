// Copyright Tolvaro. Requests to one window, from any thread.
#define G_LOG_DOMAIN "platform-window"

#include "platform/window/window_impl.h"

#include <mutex>

#include <webkit2/webkit2.h>

#include "platform/loop/main_queue.h"
#include "platform/window/manager.h"

namespace platform::window {

void release_on_main(std::shared_ptr<void> last) {
  if (loop::post_to_main([last] { (void)last; })) return;
  // The loop has ended and the process is about to exit: GTK objects may not be released on
  // this thread, so they are kept, by a list that is never destroyed either.
  static std::mutex mutex;
  static auto* const kept = new std::vector<std::shared_ptr<void>>();
  std::lock_guard lock(mutex);
  kept->push_back(std::move(last));
}

WindowImpl::WindowImpl(WindowManager& manager, WindowOptions options)
    : manager_(manager), options_(std::move(options)) {}

WindowImpl::~WindowImpl() {
  if (loop::on_main_thread()) return;  // the members release their references here
  // GTK objects are released on the main thread only: when the last handle of a window is
  // dropped elsewhere, its references travel to the loop.
  struct Held {
    GObjectPtr<GtkWidget> window, webview;
    std::unique_ptr<menu::RealisedMenu> menu;
    std::vector<SignalGuard> signals;
  };
  release_on_main(std::make_shared<Held>(
      Held{std::move(window_), std::move(webview_), std::move(menu_), std::move(signals_)}));
}

Result<void> WindowImpl::gone() const {
  return make_error("window `" + label() + "` has been closed");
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

// Runs `done` once the web view's page has handled every message sent to it before, or after a
// second when the page does not come back; exactly once, on the main thread. A script
// evaluation is a round trip to the web process, which handles its messages in order, so the
// evaluation's end is that moment. The evaluation in flight owns the barrier: the engine calls
// back exactly once, also when the evaluation is cancelled or the view goes, and that callback
// frees it.
class PageBarrier {
 public:
  static void start(WebKitWebView* view, std::function<void()> done) {
    auto* barrier = new PageBarrier(std::move(done));
    barrier->timeout_ = g_timeout_add(kLimitMs, &PageBarrier::on_timeout, barrier);
    webkit_web_view_evaluate_javascript(view, "0", -1, nullptr, nullptr,
                                        barrier->cancellable_.get(), &PageBarrier::on_evaluated,
                                        barrier);
  }

 private:
  static constexpr guint kLimitMs = 1000;

  explicit PageBarrier(std::function<void()> done)
      : done_(std::move(done)),
        cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {}

  static gboolean on_timeout(gpointer data) noexcept {
    auto* self = static_cast<PageBarrier*>(data);
    g_debug("a page did not come back within %u ms; its window closes all the same", kLimitMs);
    self->timeout_ = 0;
    auto done = std::exchange(self->done_, nullptr);
    // The cancelled evaluation may call back, and free the barrier, from here on: nothing of
    // the barrier is touched after this.
    g_cancellable_cancel(self->cancellable_.get());
    if (done) done();
    return G_SOURCE_REMOVE;
  }

  static void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) noexcept {
    std::unique_ptr<PageBarrier> self(static_cast<PageBarrier*>(data));
    GError* error = nullptr;
    auto value = GObjectPtr<JSCValue>::adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
    GErrorPtr owned_error(error);
    if (error && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_debug("a page's last script before its window closes failed: %s", error->message);
    }
    if (self->timeout_) g_source_remove(std::exchange(self->timeout_, 0));
    if (auto done = std::exchange(self->done_, nullptr)) done();
  }

  std::function<void()> done_;
  GObjectPtr<GCancellable> cancellable_;
  guint timeout_ = 0;
};

}  // namespace

void WindowImpl::close_if_current(uint64_t ticket) {
  uint64_t expected = ticket;
  if (alive_.load() && close_ticket_.compare_exchange_strong(expected, 0)) {
    gtk_window_close(gtk_window());
  }
}

Result<void> WindowImpl::close() {
  if (!alive_.load()) return gone();
  // As the window's close button, on a later turn of the loop, once the page has taken the
  // answers sent before (a page that asks for its own window to close still hears the answer).
  // Only the latest close request is carried out, and only while no show, unminimize or focus
  // request has come after it.
  uint64_t ticket = next_close_ticket_.fetch_add(1) + 1;
  close_ticket_.store(ticket);
  auto self = shared_from_this();
  if (!loop::post_to_main([self, ticket] {
        if (!self->alive_.load() || self->close_ticket_.load() != ticket) return;
        PageBarrier::start(self->web_view(), [self, ticket] { self->close_if_current(ticket); });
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
  // The caller asks for the badge and is not told whether a launcher shows it.
  return request([desktop_id, count](WindowImpl&) { (void)set_launcher_badge(desktop_id, count); });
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

void WindowImpl::replace_menu(std::unique_ptr<menu::RealisedMenu> menu) {
  loop::assert_main_thread("Window::replace_menu");
  if (!alive_.load() || !box_) return;
  if (menu_) {
    gtk_window_remove_accel_group(gtk_window(), menu_->accel_group.get());
    gtk_container_remove(GTK_CONTAINER(box_), menu_->bar.get());
  }
  menu_ = std::move(menu);
  if (!menu_) return;
  gtk_box_pack_start(GTK_BOX(box_), menu_->bar.get(), FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box_), menu_->bar.get(), 0);
  gtk_window_add_accel_group(gtk_window(), menu_->accel_group.get());
  gtk_widget_show_all(menu_->bar.get());
}

void WindowImpl::on_destroyed() {
  if (!alive_.exchange(false)) return;
  manager_.window_destroyed(label());
}

}  // namespace platform::window
