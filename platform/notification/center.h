// Copyright Tolvaro. The program's notifications: shown, scheduled, closed, and the answers of
// the desktop that reach the page which showed them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/gsource.h"
#include "platform/base/result.h"
#include "platform/notification/daemon.h"
#include "platform/notification/request.h"

namespace platform::notification {

// The events a page receives about the notifications it showed:
//   "notification://action" {"id", "actionId"}: the user picked a button ("default": the
//                           notification itself);
//   "notification://closed" {"id", "reason"}: the desktop closed it; reason "expired",
//                           "dismissed", "closed" (by a program) or "undefined".
inline constexpr std::string_view kActionEvent = "notification://action";
inline constexpr std::string_view kClosedEvent = "notification://closed";

// Bounds that keep a page from growing the tables without end.
inline constexpr std::size_t kMaxPendingPerPage = 256;
inline constexpr std::size_t kMaxActivePerPage = 256;
inline constexpr std::size_t kMaxChannels = 256;
inline constexpr std::size_t kMaxActionTypes = 256;

using EmitFn =
    std::function<void(const std::string& webview, std::string_view event, nlohmann::json payload)>;
// Whether the web view of that label is still there (a schedule of a closed one is dropped).
using PageAliveFn = std::function<bool(const std::string& webview)>;

// Notifications are kept by the web view that showed them and the page's number for them, so
// two pages never see or touch each other's. Channels and action types belong to the whole
// program. Main thread only: the tables are touched by page commands, by the desktop's signals
// and by the schedules' timers, all on the main loop.
class Center : public std::enable_shared_from_this<Center> {
 public:
  static std::shared_ptr<Center> create(std::optional<std::string> bus_address,
                                        std::string app_name, EmitFn emit, PageAliveFn alive);

  // Shows the request now, or keeps it pending until its schedule is due. The same id again
  // replaces the earlier notification. Answers the id (the next free one when none is given).
  Result<std::int32_t> show(const std::string& webview, Request request);
  // Whether show() would take the request: its channel and action type exist.
  Result<void> check(const Request& request) const;
  // Whether show() would take all of them, one after the other, for this web view: each
  // passes check(), and the scheduled ones fit in what the page may keep pending.
  Result<void> check_all(const std::string& webview, const std::vector<Request>& requests) const;
  // A notification nobody follows: a new one every time, no events.
  void show_untracked(const Request& request);
  // cancel: pending and active ones; remove_active: active ones. Unknown ids are passed over.
  void cancel(const std::string& webview, const std::vector<std::int32_t>& ids);
  void remove_active(const std::string& webview, const std::vector<std::int32_t>& ids);
  nlohmann::json pending(const std::string& webview) const;
  nlohmann::json active(const std::string& webview) const;

  Result<void> set_channel(Channel channel);
  Result<void> delete_channel(const std::string& id);
  nlohmann::json channels() const;
  Result<void> register_action_types(std::vector<ActionType> types);

  // Whether a notification server owns its name on the bus.
  void has_server(std::function<void(bool)> done);
  // Stops the timers and the bus client (the application's exit).
  void shutdown();

 private:
  using Key = std::pair<std::string, std::int32_t>;  // web view label, page's id
  struct Pending {
    Request request;
    std::int64_t due_ms = 0;  // wall clock
    std::unique_ptr<Deadline> timer;
  };
  struct Active {
    Request request;
    std::optional<std::uint32_t> daemon_id;
    std::uint64_t generation = 0;
    bool actions_shown = false;
    bool closing = false;  // removed while its Notify was in flight
  };

  Center(std::string app_name, EmitFn emit, PageAliveFn alive);

  static Error too_many_pending();
  std::int32_t next_free_id(const std::string& webview) const;
  std::size_t count_of(const std::string& webview, bool pending) const;
  void schedule(const Key& key, Request request);
  void arm(Pending& entry);
  void fire(const Key& key);
  void display(const Key& key, Request request);
  void send(const Key& key, std::uint64_t generation, NotifyArgs args, bool with_actions);
  void shown(const Key& key, std::uint64_t generation, std::optional<std::uint32_t> id,
             bool with_actions);
  void forget_oldest(const std::string& webview);
  void remove_one(const Key& key);
  void on_action(std::uint32_t daemon_id, const std::string& action);
  void on_closed(std::uint32_t daemon_id, std::uint32_t reason);
  void on_server_gone();

  std::string app_name_;
  EmitFn emit_;
  PageAliveFn alive_;
  std::optional<DaemonClient> daemon_;
  std::map<std::string, Channel> channels_;
  std::map<std::string, ActionType> action_types_;
  std::map<Key, Pending> pending_;
  std::map<Key, Active> active_;
  std::map<std::uint32_t, Key> by_daemon_id_;
  std::uint64_t generation_ = 0;
};

// A notification as get_pending and get_active list it.
nlohmann::json request_json(std::int32_t id, const Request& request);
nlohmann::json channel_json(const Channel& channel);
// The freedesktop close reasons: 1 expired, 2 dismissed, 3 closed, anything else undefined.
std::string_view close_reason_text(std::uint32_t reason);

}  // namespace platform::notification
