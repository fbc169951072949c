// Copyright Tolvaro. The records the notification service's page commands read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/args.h"
#include "platform/notification/request.h"

namespace platform::notification {

// A notification record ("struct NotificationOptions"): "title" (a string, required), "body",
// "icon", "sound", "channelId", "actionTypeId" (strings or null), "id" (a signed 32-bit integer
// or null) and "schedule" (null or {"at": milliseconds since the epoch, "interval":
// milliseconds, at least 1000}). Other members are ignored. Members are examined in ascending
// order of their names; the first of a wrong type is reported, then a missing or null title.
// The error is the bare reason ("missing field `title`").
Result<Request> read_request(const nlohmann::json& value);

// The call's "options" record, with the channel's argument texts
// ("invalid args `options` for command `notify`: ...").
Result<Request> read_notify_options(std::string_view command, const args::Payload& payload);
// The call's "notifications": an array of records (errors name the element: "element 2: ...").
Result<std::vector<Request>> read_batch(std::string_view command, const args::Payload& payload);
// The call's "notifications": an array of ids.
Result<std::vector<std::int32_t>> read_ids(std::string_view command, const args::Payload& payload);
// The call's "channel": {"id", "name" (strings, required), "description", "sound", "category"
// (strings or null), "importance" ("low", "default", "high"), "visibility" ("public",
// "private", "secret")}.
Result<Channel> read_channel(std::string_view command, const args::Payload& payload);
// The call's "types": an array of {"id", "actions": [{"id", "title"}, ...]}.
Result<std::vector<ActionType>> read_action_types(std::string_view command,
                                                  const args::Payload& payload);
// The call's "event": "action" or "closed".
Result<std::string> read_listener_event(std::string_view command, const args::Payload& payload);

}  // namespace platform::notification
