// Copyright Tolvaro. The main queue: one FIFO of closures, drained on the main thread by one
// GSource of the default main context.
#define G_LOG_DOMAIN "platform-loop"

#include "platform/loop/main_queue.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include <glib.h>

#include "platform/loop/lifecycle.h"

namespace platform::loop {
namespace {

struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> items;
  bool closed = false;
  GMainContext* context = nullptr;  // the default context; GLib keeps it for the process
  std::atomic<bool> has_main{false};
  std::thread::id main_id;
};

// Never destroyed: workers may still post while the process exits.
Queue& queue() {
  static Queue* q = new Queue;
  return *q;
}

bool has_items() {
  Queue& q = queue();
  std::lock_guard lock(q.mutex);
  return !q.items.empty();
}

void run_guarded(std::function<void()>& fn) noexcept {
  try {
    fn();
  } catch (const std::exception& e) {
    g_critical("a closure on the main queue threw: %s", e.what());
  } catch (...) {
    g_critical("a closure on the main queue threw");
  }
}

// Runs the closures queued so far, in order. Closures that these post wait for the next turn.
void drain() {
  std::deque<std::function<void()>> batch;
  {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    batch.swap(q.items);
  }
  for (auto& fn : batch) run_guarded(fn);
}

gboolean source_prepare(GSource*, gint* timeout) noexcept {
  *timeout = -1;
  return has_items();
}
gboolean source_check(GSource*) noexcept {
  return has_items();
}
gboolean source_dispatch(GSource*, GSourceFunc, gpointer) noexcept {
  drain();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs source_funcs = {source_prepare, source_check, source_dispatch,
                             nullptr,        nullptr,      nullptr};

}  // namespace

void attach_main_queue() {
  Queue& q = queue();
  if (q.has_main.load()) return;
  q.main_id = std::this_thread::get_id();
  q.context = g_main_context_default();
  // The source stays attached for the life of the process; the context holds its reference.
  GSource* source = g_source_new(&source_funcs, sizeof(GSource));
  g_source_set_name(source, "platform-main-queue");
  g_source_attach(source, q.context);
  g_source_unref(source);
  q.has_main.store(true);
  g_main_context_wakeup(q.context);
}

void close_main_queue() {
  std::deque<std::function<void()>> dropped;
  Queue& q = queue();
  std::lock_guard lock(q.mutex);
  q.closed = true;
  dropped.swap(q.items);
}

bool main_queue_closed() {
  Queue& q = queue();
  std::lock_guard lock(q.mutex);
  return q.closed;
}

bool post_to_main(std::function<void()> fn) {
  Queue& q = queue();
  {
    std::lock_guard lock(q.mutex);
    if (q.closed) return false;
    q.items.push_back(std::move(fn));
  }
  if (q.has_main.load()) g_main_context_wakeup(q.context);
  return true;
}

bool run_on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    if (loop::main_queue_closed()) return false;
    run_guarded(fn);
    return true;
  }
  return post_to_main(std::move(fn));
}

bool on_main_thread() {
  Queue& q = queue();
  return q.has_main.load() && q.main_id == std::this_thread::get_id();
}

void assert_main_thread(const char* where) {
  if (on_main_thread()) return;
  std::fprintf(stderr, "%s must run on the main thread\n", where);
  std::abort();
}

}  // namespace platform::loop
