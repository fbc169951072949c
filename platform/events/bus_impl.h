// Copyright Tolvaro. The event bus behind `Bus`, with the web views' listeners.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/events/bus.h"

namespace platform::events {

// The most listeners that one document of a web view may hold at a time. A page that registers
// listeners without end would otherwise grow the program's table, and the work of every emit,
// until memory runs out.
inline constexpr size_t kMaxListenersPerDocument = 10000;

// One delivery to the listeners of one document of a web view. `detail` is the JSON text
// [<event name>, [[<listener id>, <handler id>], ...], <payload>].
struct Delivery {
  std::string webview;
  std::string document;
  std::string detail;
};

class BusImpl : public Bus {
 public:
  // Carries a delivery to its document; called on the main thread only. The page side hands it
  // to that document and to no other.
  using Deliverer = std::function<void(Delivery delivery)>;
  explicit BusImpl(Deliverer deliverer);

  Result<void> emit_all(std::string_view name, std::string payload_json) override;
  Result<void> emit_to(std::string_view webview_label, std::string_view name,
                       std::string payload_json) override;
  ListenerId listen(std::string_view name, NativeListener listener) override;
  void unlisten(ListenerId id) override;

  // A page's listener: events of `name` reach the handler `handler` of the document `document`
  // in that web view. Refused when that document holds kMaxListenersPerDocument already.
  Result<ListenerId> listen_webview(std::string_view webview_label, std::string_view document,
                                    std::string_view name, uint32_t handler);
  // Removes a page's listener; false when that web view has no such listener.
  bool unlisten_webview(std::string_view webview_label, ListenerId id);
  // The page of the web view went away (navigation, closed window): its listeners with it.
  void forget_webview(std::string_view webview_label);
  // One document of the web view is known to be gone: the listeners it registered with it.
  void forget_document(std::string_view webview_label, std::string_view document);

 private:
  struct WebListener {
    std::string webview;
    std::string document;
    std::string name;
    uint32_t handler;
  };
  struct NativeEntry {
    std::string name;
    std::shared_ptr<NativeListener> fn;
  };
  struct Pending {
    Event event;
    std::shared_ptr<NativeListener> fn;
  };

  Result<void> emit(const std::string* target, std::string_view name, std::string payload);
  void post_to_webviews(const std::string* target, std::string_view name,
                        const std::string& payload);
  static void deliver_native(std::vector<Pending> batch);
  // Counts a page listener out of its document's number (mutex held).
  void release(const WebListener& listener);

  Deliverer deliverer_;
  std::atomic<ListenerId> next_id_{1};
  std::mutex mutex_;  // guards the two listener tables and the numbers
  std::map<ListenerId, NativeEntry> native_;
  std::map<ListenerId, WebListener> web_;
  // How many page listeners each document (web view label, document) holds.
  std::map<std::pair<std::string, std::string>, size_t> held_;
};

// The text a bad event name is refused with.
std::string invalid_event_name_message(std::string_view name);
// The text a listener over kMaxListenersPerDocument is refused with.
std::string too_many_listeners_message();

}  // namespace platform::events
