// Copyright Tolvaro. The event bus.
#define G_LOG_DOMAIN "platform-events"

#include <deque>

#include <glib.h>

#include "platform/base/json.h"
#include "platform/events/bus_impl.h"
#include "platform/loop/main_queue.h"

namespace platform::events {
namespace {

// The byte is taken as unsigned, so the bytes of a UTF-8 character beyond ASCII compare as 128 or
// more and fail every range here, whatever the locale.
bool name_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '/' || c == ':' || c == '_';
}

// Native deliveries of the thread that emits. An emit from inside a native listener only queues
// its deliveries; the outermost emit on the thread runs them after the current one, so a
// listener never waits for itself.
struct ThreadDeliveries {
  bool active = false;
  std::deque<std::function<void()>> queue;
};
// One per thread, so deliver_native works on it without a lock, and emits on different threads do
// not wait for each other's listeners.
thread_local ThreadDeliveries t_deliveries;

}  // namespace

// post_to_webviews writes an accepted name into JSON without escaping, so admitting a quote, a
// backslash or a control character here would break that text.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!name_char(c)) return false;
  }
  return true;
}

std::string invalid_event_name_message(std::string_view name) {
  return "invalid event name `" + std::string(name) +
         "`: event names must be non-empty and may only hold ASCII letters, digits, "
         "'-', '/', ':' and '_'";
}

std::string too_many_listeners_message() {
  return "too many event listeners: a page may hold at most " +
         std::to_string(kMaxListenersPerDocument) + " at a time";
}

BusImpl::BusImpl(Deliverer deliverer) : deliverer_(std::move(deliverer)) {}

Result<void> BusImpl::emit_all(std::string_view name, std::string payload_json) {
  return emit(nullptr, name, std::move(payload_json));
}

Result<void> BusImpl::emit_to(std::string_view webview_label, std::string_view name,
                              std::string payload_json) {
  // emit takes a pointer so that null can mean every web view. The copy outlives the call, and the
  // posted tasks do not refer to it.
  std::string target(webview_label);
  return emit(&target, name, std::move(payload_json));
}

// Both checks come before any delivery, so a refused event reaches nobody. `target` narrows the
// web views only; native listeners match by name alone.
Result<void> BusImpl::emit(const std::string* target, std::string_view name, std::string payload) {
  if (!valid_event_name(name)) return make_error(invalid_event_name_message(name));
  // The payload goes into a script as it is, so it must be one JSON text and nothing else.
  if (auto parsed = json::parse(payload); !parsed) {
    return make_error("the payload of event `" + std::string(name) +
                      "` is not valid JSON: " + parsed.message());
  }
  post_to_webviews(target, name, payload);
  std::vector<Pending> batch;
  {
    // Listeners are copied out under the lock and called after it is released, so they may listen,
    // unlisten or emit themselves. The shared pointer keeps a function alive if it is removed
    // meanwhile; a listener removed after this point still gets this event.
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : native_) {
      if (entry.name == name) batch.push_back({Event{std::string(name), payload, id}, entry.fn});
    }
  }
  deliver_native(std::move(batch));
  return {};
}

void BusImpl::deliver_native(std::vector<Pending> batch) {
  if (batch.empty()) return;
  auto& td = t_deliveries;
  // The whole batch is one queue entry. If the first of two listeners of `a` emits `b`, the second
  // listener of `a` still runs before any listener of `b`.
  td.queue.emplace_back([batch = std::move(batch)] {
    for (const auto& p : batch) {
      // An exception that escaped would skip the remaining listeners and leave `active` set, after
      // which later emits on this thread would only queue.
      try {
        (*p.fn)(p.event);
      } catch (...) {
        g_critical("a native listener of `%s` threw; the event goes on", p.event.name.c_str());
      }
    }
  });
  // A nested emit returns here with its listeners not yet called; the loop of the outermost call
  // runs them.
  if (td.active) return;
  td.active = true;
  while (!td.queue.empty()) {
    // Taken off the queue before it runs, because the listeners may append further batches while
    // it is running.
    auto next = std::move(td.queue.front());
    td.queue.pop_front();
    next();
  }
  td.active = false;
}

void BusImpl::post_to_webviews(const std::string* target, std::string_view name,
                               const std::string& payload) {
  // One delivery per listening document, carrying the ids of all its listeners of this event.
  std::map<std::pair<std::string, std::string>, std::string> pairs;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, l] : web_) {
      if (l.name != name || (target && l.webview != *target)) continue;
      // The first match creates an empty string, so a comma goes in only from the second listener
      // on: ids 3 and 5 with handlers 7 and 9 give `[3,7],[5,9]`.
      std::string& list = pairs[{l.webview, l.document}];
      if (!list.empty()) list += ',';
      list += "[" + std::to_string(id) + "," + std::to_string(l.handler) + "]";
    }
  }
  for (auto& [to, list] : pairs) {
    // The name is a valid event name, so it needs no escapes; the payload is one JSON text.
    std::string detail;
    // The 8 is the fixed punctuation added below. Name `a`, list `[3,7]` and payload `1` give
    // `["a",[[3,7]],1]`, which is 1 + 5 + 1 + 8 = 15 characters.
    detail.reserve(name.size() + list.size() + payload.size() + 8);
    detail += "[\"";
    detail += name;
    detail += "\",[";
    detail += list;
    detail += "],";
    detail += payload;
    detail += ']';
    Delivery delivery{to.first, to.second, std::move(detail)};
    // The task owns copies of the deliverer and the text, so it uses neither this object nor the
    // lock when the main loop runs it.
    loop::post_to_main([deliver = deliverer_, delivery = std::move(delivery)]() mutable {
      deliver(std::move(delivery));
    });
  }
}

ListenerId BusImpl::listen(std::string_view name, NativeListener listener) {
  ListenerId id = next_id_.fetch_add(1);
  std::lock_guard lock(mutex_);
  native_.emplace(
      id, NativeEntry{std::string(name), std::make_shared<NativeListener>(std::move(listener))});
  return id;
}

void BusImpl::unlisten(ListenerId id) {
  // Declared before the lock and so destroyed after it: freeing the function may run destructors
  // of what it captured, and one that called the bus would otherwise block on the mutex.
  std::shared_ptr<NativeListener> dropped;  // released outside the lock
  std::lock_guard lock(mutex_);
  if (auto it = native_.find(id); it != native_.end()) {
    dropped = it->second.fn;
    native_.erase(it);
  }
}

Result<ListenerId> BusImpl::listen_webview(std::string_view webview_label,
                                           std::string_view document, std::string_view name,
                                           uint32_t handler) {
  if (!valid_event_name(name)) return make_error(invalid_event_name_message(name));
  std::lock_guard lock(mutex_);
  // A document seen for the first time gets a count of 0 here, which is below the limit, so the
  // refusal leaves no empty entry behind.
  size_t& held = held_[{std::string(webview_label), std::string(document)}];
  if (held >= kMaxListenersPerDocument) return make_error(too_many_listeners_message());
  // Ids are never reused while their listener lives, even once the counter has wrapped.
  ListenerId id;
  do {
    // The counter wraps from 4294967295 to 0, and 0 is skipped as an id.
    id = next_id_.fetch_add(1);
  } while (id == 0 || web_.count(id));
  web_.emplace(id, WebListener{std::string(webview_label), std::string(document), std::string(name),
                               handler});
  ++held;
  return id;
}

bool BusImpl::unlisten_webview(std::string_view webview_label, ListenerId id) {
  std::lock_guard lock(mutex_);
  auto it = web_.find(id);
  // Another web view's id gets the same answer as an unknown one, so a page can neither remove nor
  // detect listeners that are not its own.
  if (it == web_.end() || it->second.webview != webview_label) return false;
  // Must precede the erase, since release reads the label and document out of the entry.
  release(it->second);
  web_.erase(it);
  return true;
}

void BusImpl::release(const WebListener& listener) {
  auto it = held_.find({listener.webview, listener.document});
  // A count that reaches zero is dropped, so the table holds just the documents that have
  // listeners.
  if (it != held_.end() && --it->second == 0) held_.erase(it);
}

void BusImpl::forget_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  // Listeners and counts go under one lock, so the two tables stay in step. Deliveries already
  // posted to the main loop are not withdrawn.
  std::erase_if(web_, [&](const auto& entry) { return entry.second.webview == webview_label; });
  std::erase_if(held_, [&](const auto& entry) { return entry.first.first == webview_label; });
}

void BusImpl::forget_document(std::string_view webview_label, std::string_view document) {
  std::lock_guard lock(mutex_);
  std::erase_if(web_, [&](const auto& entry) {
    return entry.second.webview == webview_label && entry.second.document == document;
  });
  held_.erase({std::string(webview_label), std::string(document)});
}

}  // namespace platform::events
