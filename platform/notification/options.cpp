// Copyright Tolvaro. The records the notification service's page commands read.
#include "platform/notification/options.h"

#include <limits>

namespace platform::notification {
namespace {

using nlohmann::json;

// Turns the JSON arguments of page commands into typed records, or into an error text for the
// first fault found. Most public readers go through read_arg, which fetches one member of the
// call, hands it to a record reader and wraps that reader's bare reason with the command and key;
// read_request works on a JSON value directly and returns the bare reason. Lists go through
// read_each, which puts the element's index in front of the reason. Nothing is shared between
// calls, and the order of the checks decides which of several faults is reported.
constexpr std::int64_t kShortestIntervalMs = 1000;
// 31,622,400,000 in all, too large for 32 bits, so the first factor is already 64 bits wide.
// read_schedule's error text spells out both bounds and has to change with them.
constexpr std::int64_t kLongestIntervalMs = std::int64_t{366} * 24 * 3600 * 1000;

Error reason(std::string text) {
  return Error{std::move(text)};
}

// A string member, or none when absent or null.
Result<std::optional<std::string>> optional_string(const json& record, std::string_view name) {
  auto it = record.find(name);
  // Success with an empty optional means absent, so callers test twice: the Result for a fault,
  // then the optional for a value. An empty string counts as present.
  if (it == record.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return reason(args::invalid_type(*it, "a string"));
  return std::optional<std::string>(it->get<std::string>());
}

// An integer of the JSON text (no fraction, no exponent) within [low, high]; `expected` names
// the kind in an error.
Result<std::int64_t> integer(const json& value, std::string_view expected, std::int64_t low,
                             std::int64_t high) {
  // The unsigned test must come first: the JSON library calls unsigned numbers integers too, and
  // reading 18446744073709551615 as a signed number would give -1. Parsed text yields unsigned
  // values for 0 and above and signed ones for negatives. 1000.0 and 1e3 are floats and end in the
  // type error below.
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    // Comparing with `high` as unsigned first makes the cast to signed lossless. This relies on
    // `high` not being negative, which holds for the callers here. With the i32 bounds, 3000000000
    // fails this first half.
    if (n <= static_cast<std::uint64_t>(high) && static_cast<std::int64_t>(n) >= low) {
      return static_cast<std::int64_t>(n);
    }
    return reason(args::invalid_value(value, expected));
  }
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n >= low && n <= high) return n;
    return reason(args::invalid_value(value, expected));
  }
  return reason(args::invalid_type(value, expected));
}

// Negative ids are accepted. The narrowing cast loses nothing, since the range was checked just
// before.
Result<std::int32_t> id_value(const json& value) {
  auto n = integer(value, "i32", std::numeric_limits<std::int32_t>::min(),
                   std::numeric_limits<std::int32_t>::max());
  if (!n) return n.error();
  return static_cast<std::int32_t>(*n);
}

Result<Schedule> read_schedule(const json& value) {
  if (!value.is_object()) return reason(args::invalid_type(value, "struct Schedule"));
  Schedule schedule;
  // Null counts as absent for both members, and both may be given together. Any 64-bit time
  // passes, even one already past, as no clock is consulted here.
  if (auto at = value.find("at"); at != value.end() && !at->is_null()) {
    auto n = integer(*at, "i64", std::numeric_limits<std::int64_t>::min(),
                     std::numeric_limits<std::int64_t>::max());
    if (!n) return n.error();
    schedule.at_ms = *n;
  }
  if (auto every = value.find("interval"); every != value.end() && !every->is_null()) {
    // Both ends are included: 1000 is taken, 999 is refused.
    auto n = integer(*every, "an interval of 1000 to 31622400000 milliseconds", kShortestIntervalMs,
                     kLongestIntervalMs);
    if (!n) return n.error();
    schedule.interval_ms = *n;
  }
  // Reached with neither set by {} as well as by a record whose two members are null.
  if (!schedule.at_ms && !schedule.interval_ms) {
    return reason("a schedule needs `at` (milliseconds since the epoch) or `interval`");
  }
  return schedule;
}

// The request's optional members, in ascending order of their names.
Result<void> read_optional_members(const json& value, Request& request) {
  // Together with id, schedule and sound below, and the title that read_request checks last, this
  // fixes which fault is reported: a numeric body is named before a missing title. Each name
  // matches one branch, so the text is moved from only once.
  for (std::string_view name : {"actionTypeId", "body", "channelId", "icon"}) {
    auto member = optional_string(value, name);
    if (!member) return member.error();
    if (!*member) continue;
    if (name == "actionTypeId") request.action_type_id = std::move(**member);
    if (name == "body") request.body(std::move(**member));
    if (name == "channelId") request.channel_id = std::move(**member);
    if (name == "icon") request.icon(std::move(**member));
  }
  if (auto id = value.find("id"); id != value.end() && !id->is_null()) {
    auto read = id_value(*id);
    if (!read) return read.error();
    request.id = *read;
  }
  if (auto schedule = value.find("schedule"); schedule != value.end() && !schedule->is_null()) {
    auto read = read_schedule(*schedule);
    if (!read) return read.error();
    request.schedule = *read;
  }
  // Read apart from the loop because id and schedule come between icon and sound in that order.
  auto sound = optional_string(value, "sound");
  if (!sound) return sound.error();
  if (*sound) request.sound(std::move(**sound));
  return {};
}

// The member `key` of the call, handed to `read` for its record; `read`'s bare reason is
// wrapped into the channel's argument text.
template <class T, class Fn>
Result<T> read_arg(std::string_view command, std::string_view key, const args::Payload& payload,
                   Fn read) {
  auto value = args::read_value(command, key, payload);
  // An error from read_value is passed on as it is; only the reason given by `read` is wrapped
  // below.
  if (!value) return value.error();
  Result<T> out = read(*value);
  if (!out) return args::wrap_arg_error(command, key, out.message());
  return out;
}

// Each element of an array through `read`; a fault names the element's index.
template <class T, class Fn>
Result<std::vector<T>> read_each(const json& value, Fn read) {
  // Stops at the first fault and returns no partial list, so one bad element refuses the whole
  // array. A third notification without a title gives "element 2: missing field `title`", and
  // nested lists stack the prefixes, as in "element 1: element 0: ...". An empty array is a valid
  // empty list.
  if (!value.is_array()) return reason(args::invalid_type(value, "a sequence"));
  std::vector<T> out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    Result<T> element = read(value[i]);
    if (!element) return reason("element " + std::to_string(i) + ": " + element.message());
    out.push_back(std::move(*element));
  }
  return out;
}

// Unlike optional_string, null is a type error here and not an absence. It also reads a channel's
// name, so the error text is built from `name`.
Result<std::string> required_id(const json& record, std::string_view name) {
  auto it = record.find(name);
  if (it == record.end()) return reason("missing field `" + std::string(name) + "`");
  if (!it->is_string()) return reason(args::invalid_type(*it, "a string"));
  // get_ref looks at the text without copying it, and throws on any other type, so it has to
  // follow the string check.
  if (it->get_ref<const std::string&>().empty()) {
    return reason(args::invalid_value(*it, "a non-empty " + std::string(name)));
  }
  return it->get<std::string>();
}

// The id must not be empty, but the title may be.
Result<Action> read_action(const json& value) {
  if (!value.is_object()) return reason(args::invalid_type(value, "struct Action"));
  auto id = required_id(value, "id");
  if (!id) return id.error();
  auto title = value.find("title");
  if (title == value.end()) return reason("missing field `title`");
  if (!title->is_string()) return reason(args::invalid_type(*title, "a string"));
  return Action{std::move(*id), title->get<std::string>()};
}

Result<ActionType> read_action_type(const json& value) {
  if (!value.is_object()) return reason(args::invalid_type(value, "struct ActionType"));
  auto actions = value.find("actions");
  // The actions are read before the id, so a fault in one of them is reported ahead of a missing
  // id. The array has to be there, though it may be empty.
  if (actions == value.end()) return reason("missing field `actions`");
  auto list = read_each<Action>(*actions, read_action);
  if (!list) return list.error();
  auto id = required_id(value, "id");
  if (!id) return id.error();
  return ActionType{std::move(*id), std::move(*list)};
}

// `from` turns the text into the enum value, or into none for a word it does not know, which
// becomes an error listing `choices`. An absent or null member succeeds with an empty optional,
// leaving the default to the caller.
template <class E>
Result<std::optional<E>> read_choice(const json& record, std::string_view name,
                                     std::optional<E> (*from)(std::string_view),
                                     std::string_view choices) {
  auto text = optional_string(record, name);
  if (!text) return text.error();
  if (!*text) return std::optional<E>();
  auto value = from(**text);
  // at() cannot throw here: a text was read, so the member exists.
  if (!value) return reason(args::invalid_value(record.at(std::string(name)), choices));
  return std::optional<E>(*value);
}

Result<Channel> read_channel_record(const json& value) {
  if (!value.is_object()) return reason(args::invalid_type(value, "struct Channel"));
  Channel channel;
  // These two and the members below are checked in ascending order of name, so the first fault in
  // that order is the one reported.
  for (std::string_view name : {"category", "description"}) {
    auto member = optional_string(value, name);
    if (!member) return member.error();
    (name == "category" ? channel.category : channel.description) = std::move(*member);
  }
  auto id = required_id(value, "id");
  if (!id) return id.error();
  channel.id = std::move(*id);
  auto importance =
      read_choice<Importance>(value, "importance", importance_from, "`low`, `default` or `high`");
  if (!importance) return importance.error();
  // Assigned only when given, so the value that Channel starts with stays otherwise; visibility
  // works the same way. Category, description and sound are optionals themselves and take the
  // empty result directly.
  if (*importance) channel.importance = **importance;
  auto name = required_id(value, "name");
  if (!name) return name.error();
  channel.name = std::move(*name);
  auto sound = optional_string(value, "sound");
  if (!sound) return sound.error();
  channel.sound = std::move(*sound);
  auto visibility = read_choice<Visibility>(value, "visibility", visibility_from,
                                            "`public`, `private` or `secret`");
  if (!visibility) return visibility.error();
  if (*visibility) channel.visibility = **visibility;
  return channel;
}

}  // namespace

// Checks form only: whether the channel or action type exists is not looked up here. The title is
// required but may be empty.
Result<Request> read_request(const json& value) {
  if (!value.is_object()) return reason(args::invalid_type(value, "struct NotificationOptions"));
  Request request;
  if (auto members = read_optional_members(value, request); !members) return members.error();
  auto title = value.find("title");
  if (title == value.end()) return reason("missing field `title`");
  if (!title->is_string()) return reason(args::invalid_type(*title, "a string"));
  request.title(title->get<std::string>());
  return request;
}

Result<Request> read_notify_options(std::string_view command, const args::Payload& payload) {
  return read_arg<Request>(command, "options", payload, read_request);
}

Result<std::vector<Request>> read_batch(std::string_view command, const args::Payload& payload) {
  return read_arg<std::vector<Request>>(command, "notifications", payload, [](const json& v) {
    return read_each<Request>(v, read_request);
  });
}

// Takes the same key as read_batch, but its elements are bare integers and not records: [3, -1] is
// valid, [{"id": 3}] is not.
Result<std::vector<std::int32_t>> read_ids(std::string_view command, const args::Payload& payload) {
  return read_arg<std::vector<std::int32_t>>(command, "notifications", payload, [](const json& v) {
    return read_each<std::int32_t>(v, id_value);
  });
}

Result<Channel> read_channel(std::string_view command, const args::Payload& payload) {
  return read_arg<Channel>(command, "channel", payload, read_channel_record);
}

Result<std::vector<ActionType>> read_action_types(std::string_view command,
                                                  const args::Payload& payload) {
  return read_arg<std::vector<ActionType>>(command, "types", payload, [](const json& v) {
    return read_each<ActionType>(v, read_action_type);
  });
}

Result<std::string> read_listener_event(std::string_view command, const args::Payload& payload) {
  // The return type is spelled out because the branches return an error and a string, from which
  // no single type could be deduced.
  return read_arg<std::string>(command, "event", payload, [](const json& v) -> Result<std::string> {
    if (!v.is_string()) return reason(args::invalid_type(v, "a string"));
    const auto& text = v.get_ref<const std::string&>();
    if (text != "action" && text != "closed") {
      return reason(args::invalid_value(v, "`action` or `closed`"));
    }
    return text;
  });
}

}  // namespace platform::notification
