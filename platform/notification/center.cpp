// Copyright Tolvaro. The program's notifications: shown, scheduled, closed, and the answers of
// the desktop that reach the page which showed them.
#define G_LOG_DOMAIN "platform-notification"

#include "platform/notification/center.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>

namespace platform::notification {
namespace {

using nlohmann::json;

// A timer is set for at most this long: a wall-clock time is checked again when it fires, so a
// suspend or a change of the clock delays a notification by at most this much.
constexpr std::int64_t kLongestWaitMs = 60 * 1000;

std::int64_t wall_clock_ms() {
  return g_get_real_time() / 1000;
}

json optional_json(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

}  // namespace

json request_json(std::int32_t id, const Request& request) {
  json out = json::object();
  out["id"] = id;
  out["title"] = request.title();
  out["body"] = request.body();
  out["icon"] = optional_json(request.icon());
  out["sound"] = optional_json(request.sound());
  out["channelId"] = optional_json(request.channel_id);
  out["actionTypeId"] = optional_json(request.action_type_id);
  json schedule = nullptr;
  if (request.schedule) {
    const auto& s = *request.schedule;
    schedule = {{"at", s.at_ms ? json(*s.at_ms) : json(nullptr)},
                {"interval", s.interval_ms ? json(*s.interval_ms) : json(nullptr)}};
  }
  out["schedule"] = schedule;
  return out;
}

json channel_json(const Channel& channel) {
  return {{"id", channel.id},
          {"name", channel.name},
          {"description", optional_json(channel.description)},
          {"importance", importance_text(channel.importance)},
          {"sound", optional_json(channel.sound)},
          {"visibility", visibility_text(channel.visibility)},
          {"category", optional_json(channel.category)}};
}

std::string_view close_reason_text(std::uint32_t reason) {
  switch (reason) {
    case 1:
      return "expired";
    case 2:
      return "dismissed";
    case 3:
      return "closed";
    default:
      return "undefined";
  }
}

Center::Center(std::string app_name, EmitFn emit, PageAliveFn alive)
    : app_name_(std::move(app_name)), emit_(std::move(emit)), alive_(std::move(alive)) {}

std::shared_ptr<Center> Center::create(std::optional<std::string> bus_address, std::string app_name,
                                       EmitFn emit, PageAliveFn alive) {
  std::shared_ptr<Center> center(
      new Center(std::move(app_name), std::move(emit), std::move(alive)));
  std::weak_ptr<Center> weak = center;
  DaemonSignals signals;
  signals.action_invoked = [weak](std::uint32_t id, std::string action) {
    if (auto self = weak.lock()) self->on_action(id, action);
  };
  signals.closed = [weak](std::uint32_t id, std::uint32_t reason) {
    if (auto self = weak.lock()) self->on_closed(id, reason);
  };
  signals.server_gone = [weak] {
    if (auto self = weak.lock()) self->on_server_gone();
  };
  center->daemon_.emplace(std::move(bus_address), std::move(signals));
  return center;
}

std::int32_t Center::next_free_id(const std::string& webview) const {
  for (std::int32_t id = 1; id < std::numeric_limits<std::int32_t>::max(); ++id) {
    Key key{webview, id};
    if (!pending_.contains(key) && !active_.contains(key)) return id;
  }
  return 0;  // unreachable: the tables are bounded far below that
}

std::size_t Center::count_of(const std::string& webview, bool pending) const {
  auto count = [&](const auto& table) {
    auto first = table.lower_bound(Key{webview, std::numeric_limits<std::int32_t>::min()});
    std::size_t n = 0;
    for (auto it = first; it != table.end() && it->first.first == webview; ++it) ++n;
    return n;
  };
  return pending ? count(pending_) : count(active_);
}

Result<void> Center::check(const Request& request) const {
  if (request.channel_id && !channels_.contains(*request.channel_id)) {
    return make_error("there is no notification channel with id `" + *request.channel_id + "`");
  }
  if (request.action_type_id && !action_types_.contains(*request.action_type_id)) {
    return make_error("there is no notification action type with id `" + *request.action_type_id +
                      "`");
  }
  return {};
}

Error Center::too_many_pending() {
  return make_error("too many scheduled notifications (" + std::to_string(kMaxPendingPerPage) +
                    "): cancel some first");
}

Result<void> Center::check_all(const std::string& webview,
                               const std::vector<Request>& requests) const {
  std::set<std::int32_t> added;  // ids that are not pending yet
  std::size_t unnamed = 0;       // each takes a free id of its own
  for (const auto& request : requests) {
    if (auto checked = check(request); !checked) return checked;
    if (!request.schedule) continue;
    if (!request.id) {
      ++unnamed;
    } else if (!pending_.contains(Key{webview, *request.id})) {
      added.insert(*request.id);
    }
  }
  if (count_of(webview, true) + added.size() + unnamed > kMaxPendingPerPage) {
    return too_many_pending();
  }
  return {};
}

Result<std::int32_t> Center::show(const std::string& webview, Request request) {
  if (auto checked = check(request); !checked) return checked.error();
  const std::int32_t id = request.id ? *request.id : next_free_id(webview);
  request.id = id;
  Key key{webview, id};
  if (request.schedule) {
    if (!pending_.contains(key) && count_of(webview, true) >= kMaxPendingPerPage) {
      return too_many_pending();
    }
    schedule(key, std::move(request));
    return id;
  }
  pending_.erase(key);  // shown now, so no longer due later
  display(key, std::move(request));
  return id;
}

void Center::show_untracked(const Request& request) {
  send(Key{}, 0, notify_args(request, app_name_), false);
}

void Center::schedule(const Key& key, Request request) {
  Pending& entry = pending_[key];
  const auto& s = *request.schedule;
  entry.due_ms = s.at_ms ? *s.at_ms : wall_clock_ms() + *s.interval_ms;
  entry.request = std::move(request);
  std::weak_ptr<Center> weak = weak_from_this();
  entry.timer = std::make_unique<Deadline>([weak, key] {
    if (auto self = weak.lock()) self->fire(key);
  });
  arm(entry);
}

void Center::arm(Pending& entry) {
  // A page's time may be anywhere in the 64-bit range: compared before it is subtracted.
  const std::int64_t now = wall_clock_ms();
  const std::int64_t wait =
      entry.due_ms <= now ? 0 : std::min<std::int64_t>(entry.due_ms - now, kLongestWaitMs);
  entry.timer->arm_in(std::chrono::milliseconds(wait));
}

void Center::fire(const Key& key) {
  auto it = pending_.find(key);
  if (it == pending_.end()) return;
  Pending& entry = it->second;
  const std::int64_t now = wall_clock_ms();
  if (now < entry.due_ms) return arm(entry);  // woken early: the wait was capped
  if (!alive_(key.first)) {
    pending_.erase(it);  // its page has gone, and so has everyone who could see its events
    return;
  }
  Request request = entry.request;
  if (const auto interval = entry.request.schedule->interval_ms) {
    // Showings missed while the machine slept are not made up: the next is the first one after
    // now. Since the due time is not after now, the distance fits in 64 bits without a sign.
    const auto behind = static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(entry.due_ms);
    entry.due_ms = now + (*interval - static_cast<std::int64_t>(behind % *interval));
    arm(entry);
  } else {
    pending_.erase(it);
  }
  display(key, std::move(request));
}

void Center::display(const Key& key, Request request) {
  if (!active_.contains(key) && count_of(key.first, false) >= kMaxActivePerPage) {
    forget_oldest(key.first);
  }
  const Channel* channel = nullptr;
  const ActionType* type = nullptr;
  if (request.channel_id) {
    if (auto it = channels_.find(*request.channel_id); it != channels_.end()) channel = &it->second;
  }
  if (request.action_type_id) {
    if (auto it = action_types_.find(*request.action_type_id); it != action_types_.end()) {
      type = &it->second;
    }
  }
  Active& entry = active_[key];
  entry.generation = ++generation_;
  entry.closing = false;
  entry.actions_shown = false;
  entry.request = request;
  NotifyArgs args = notify_args(request, app_name_, channel, type, true);
  args.replaces_id = entry.daemon_id.value_or(0);
  if (args.actions.empty()) return send(key, entry.generation, std::move(args), false);
  // Buttons go only to a server that says it shows them; without them the notification is
  // still shown, and get_active tells the page so.
  std::weak_ptr<Center> weak = weak_from_this();
  daemon_->capabilities([weak, key, generation = entry.generation,
                         args = std::move(args)](std::vector<std::string> caps) mutable {
    auto self = weak.lock();
    if (!self) return;
    const bool with_actions = std::find(caps.begin(), caps.end(), "actions") != caps.end();
    if (!with_actions) args.actions.clear();
    self->send(key, generation, std::move(args), with_actions);
  });
}

void Center::send(const Key& key, std::uint64_t generation, NotifyArgs args, bool with_actions) {
  if (generation == 0) return daemon_->notify(args, [](std::optional<std::uint32_t>) {});
  std::weak_ptr<Center> weak = weak_from_this();
  daemon_->notify(args, [weak, key, generation, with_actions](std::optional<std::uint32_t> id) {
    if (auto self = weak.lock()) self->shown(key, generation, id, with_actions);
  });
}

void Center::shown(const Key& key, std::uint64_t generation, std::optional<std::uint32_t> id,
                   bool with_actions) {
  auto it = active_.find(key);
  if (it == active_.end() || it->second.generation != generation) {
    // A later showing of the same id, or its removal, overtook this one: a notification the
    // server made for it is nobody's.
    if (id && (it == active_.end() || it->second.daemon_id != id)) daemon_->close(*id);
    return;
  }
  Active& entry = it->second;
  if (entry.daemon_id) by_daemon_id_.erase(*entry.daemon_id);
  if (!id) {
    active_.erase(it);  // no server, or it refused: nothing is on the screen
    return;
  }
  if (entry.closing) {
    daemon_->close(*id);
    active_.erase(it);
    return;
  }
  entry.daemon_id = id;
  entry.actions_shown = with_actions;
  by_daemon_id_[*id] = key;
}

void Center::forget_oldest(const std::string& webview) {
  auto oldest = active_.end();
  for (auto it = active_.lower_bound(Key{webview, std::numeric_limits<std::int32_t>::min()});
       it != active_.end() && it->first.first == webview; ++it) {
    if (oldest == active_.end() || it->second.generation < oldest->second.generation) oldest = it;
  }
  if (oldest == active_.end()) return;
  if (oldest->second.daemon_id) by_daemon_id_.erase(*oldest->second.daemon_id);
  active_.erase(oldest);
}

void Center::remove_one(const Key& key) {
  auto it = active_.find(key);
  if (it == active_.end()) return;
  if (!it->second.daemon_id) {
    it->second.closing = true;  // closed as soon as the server says which one it is
    return;
  }
  daemon_->close(*it->second.daemon_id);
  by_daemon_id_.erase(*it->second.daemon_id);
  active_.erase(it);
}

void Center::cancel(const std::string& webview, const std::vector<std::int32_t>& ids) {
  for (auto id : ids) {
    pending_.erase(Key{webview, id});
    remove_one(Key{webview, id});
  }
}

void Center::remove_active(const std::string& webview, const std::vector<std::int32_t>& ids) {
  for (auto id : ids) remove_one(Key{webview, id});
}

json Center::pending(const std::string& webview) const {
  json out = json::array();
  for (auto it = pending_.lower_bound(Key{webview, std::numeric_limits<std::int32_t>::min()});
       it != pending_.end() && it->first.first == webview; ++it) {
    out.push_back(request_json(it->first.second, it->second.request));
  }
  return out;
}

json Center::active(const std::string& webview) const {
  json out = json::array();
  for (auto it = active_.lower_bound(Key{webview, std::numeric_limits<std::int32_t>::min()});
       it != active_.end() && it->first.first == webview; ++it) {
    if (it->second.closing || !it->second.daemon_id) continue;
    json record = request_json(it->first.second, it->second.request);
    record["actionsShown"] = it->second.actions_shown;
    out.push_back(std::move(record));
  }
  return out;
}

Result<void> Center::set_channel(Channel channel) {
  if (!channels_.contains(channel.id) && channels_.size() >= kMaxChannels) {
    return make_error("too many notification channels (" + std::to_string(kMaxChannels) + ")");
  }
  std::string id = channel.id;
  channels_[id] = std::move(channel);
  return {};
}

Result<void> Center::delete_channel(const std::string& id) {
  if (channels_.erase(id) == 0) {
    return make_error("there is no notification channel with id `" + id + "`");
  }
  return {};
}

json Center::channels() const {
  json out = json::array();
  for (const auto& [id, channel] : channels_) out.push_back(channel_json(channel));
  return out;
}

Result<void> Center::register_action_types(std::vector<ActionType> types) {
  std::size_t added = 0;
  for (const auto& type : types) added += action_types_.contains(type.id) ? 0 : 1;
  if (action_types_.size() + added > kMaxActionTypes) {
    return make_error("too many notification action types (" + std::to_string(kMaxActionTypes) +
                      ")");
  }
  for (auto& type : types) {
    std::string id = type.id;
    action_types_[id] = std::move(type);
  }
  return {};
}

void Center::has_server(std::function<void(bool)> done) {
  daemon_->has_server(std::move(done));
}

void Center::on_action(std::uint32_t daemon_id, const std::string& action) {
  auto it = by_daemon_id_.find(daemon_id);
  if (it == by_daemon_id_.end()) return;
  const Key key = it->second;
  emit_(key.first, kActionEvent, {{"id", key.second}, {"actionId", action}});
}

void Center::on_closed(std::uint32_t daemon_id, std::uint32_t reason) {
  auto it = by_daemon_id_.find(daemon_id);
  if (it == by_daemon_id_.end()) return;
  const Key key = it->second;
  by_daemon_id_.erase(it);
  if (auto entry = active_.find(key);
      entry != active_.end() && entry->second.daemon_id == daemon_id) {
    active_.erase(entry);
  }
  emit_(key.first, kClosedEvent, {{"id", key.second}, {"reason", close_reason_text(reason)}});
}

// The notifications the server showed went with it. Nothing is closed or replaced by their
// old ids any more, and no signal of a new server about the same numbers reaches a page; those
// whose Notify is still on its way keep waiting for their ids.
void Center::on_server_gone() {
  by_daemon_id_.clear();
  std::erase_if(active_, [](const auto& entry) { return entry.second.daemon_id.has_value(); });
}

void Center::shutdown() {
  pending_.clear();
  if (daemon_) daemon_->shutdown();
}

}  // namespace platform::notification
