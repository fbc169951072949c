// Copyright Tolvaro. The records the page's desktop commands read and answer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/args.h"
#include "platform/base/result.h"

namespace tolvaro {

// The page's notification request: the argument "args" of `show_notification`, sent as an
// object with these member names or as an array of 2 to 4 elements in this order.
struct ShowNotificationArgs {
  std::string title;
  std::string body;
  std::optional<std::string> icon;
  std::optional<std::string> sound;
  bool operator==(const ShowNotificationArgs&) const = default;
};

// The readers' errors are bare messages ("missing field `title`"); read_show_notification_args
// wraps them into the channel's argument message for the key "args".
platform::Result<ShowNotificationArgs> read_show_notification_args_object(
    const nlohmann::json& object);
platform::Result<ShowNotificationArgs> read_show_notification_args_array(
    const nlohmann::json* elements, std::size_t count);
platform::Result<ShowNotificationArgs> read_show_notification_args(
    std::string_view command, const platform::args::Payload& payload);
std::string_view describe_show_notification_args();

// The answer of `check_for_updates`.
struct UpdateInfo {
  bool available = false;
  std::optional<std::string> version;
  std::optional<std::string> notes;
};

// One compact JSON object: "available", "version", "notes", in this order, all always present.
std::string write_update_info(const UpdateInfo& info);

}  // namespace tolvaro
