// Copyright Tolvaro. Reading the notification request and writing the update answer.
#include "src/records.h"

#include <array>

#include "platform/base/json.h"

namespace tolvaro {
namespace {

using nlohmann::json;
using platform::Error;
using platform::Result;

constexpr std::string_view kExpectString = "a string";

std::string missing_field(std::string_view field) {
  return "missing field `" + std::string(field) + "`";
}

std::string invalid_length(std::size_t count, std::string_view expected) {
  return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
}

// A required text field: only a JSON string is read.
Result<std::string> required_text(const json& value) {
  if (!value.is_string()) return Error{platform::args::invalid_type(value, kExpectString)};
  return value.get<std::string>();
}

// An optional text field: a JSON string, or null for none.
Result<std::optional<std::string>> optional_text(const json& value) {
  if (value.is_null()) return std::optional<std::string>{};
  if (!value.is_string()) return Error{platform::args::invalid_type(value, kExpectString)};
  return std::optional<std::string>(value.get<std::string>());
}

}  // namespace

std::string_view describe_show_notification_args() {
  return "struct ShowNotificationArgs";
}

Result<ShowNotificationArgs> read_show_notification_args_object(const json& object) {
  std::optional<std::string> title, body;
  std::optional<std::string> icon, sound;
  // The reader's object keeps its members in ascending byte order, so with several faults the
  // member whose name sorts first decides the message, and a wrong value comes before a
  // missing field.
  for (const auto& [name, value] : object.items()) {
    if (name == "title" || name == "body") {
      auto text = required_text(value);
      if (!text) return text.error();
      (name == "title" ? title : body) = std::move(text).value();
    } else if (name == "icon" || name == "sound") {
      auto text = optional_text(value);
      if (!text) return text.error();
      (name == "icon" ? icon : sound) = std::move(text).value();
    }
  }
  if (!title) return Error{missing_field("title")};
  if (!body) return Error{missing_field("body")};
  return ShowNotificationArgs{std::move(*title), std::move(*body), std::move(icon),
                              std::move(sound)};
}

Result<ShowNotificationArgs> read_show_notification_args_array(const json* elements,
                                                               std::size_t count) {
  constexpr std::string_view kFourElements = "struct ShowNotificationArgs with 4 elements";
  ShowNotificationArgs args;
  if (count == 0) return Error{invalid_length(0, kFourElements)};
  auto title = required_text(elements[0]);
  if (!title) return title.error();
  args.title = std::move(title).value();
  if (count == 1) return Error{invalid_length(1, kFourElements)};
  auto body = required_text(elements[1]);
  if (!body) return body.error();
  args.body = std::move(body).value();
  if (count >= 3) {
    auto icon = optional_text(elements[2]);
    if (!icon) return icon.error();
    args.icon = std::move(icon).value();
  }
  if (count >= 4) {
    auto sound = optional_text(elements[3]);
    if (!sound) return sound.error();
    args.sound = std::move(sound).value();
  }
  // Elements from index 4 on are never looked at; the whole array's length is reported.
  if (count > 4) return Error{invalid_length(count, "fewer elements in array")};
  return args;
}

Result<ShowNotificationArgs> read_show_notification_args(std::string_view command,
                                                         const platform::args::Payload& payload) {
  constexpr std::string_view kKey = "args";
  auto value = platform::args::read_value(command, kKey, payload);
  if (!value) return value.error();
  Result<ShowNotificationArgs> read = Error{};
  if (value->is_object()) {
    read = read_show_notification_args_object(*value);
  } else if (value->is_array()) {
    const auto& elements = value->get_ref<const json::array_t&>();
    read = read_show_notification_args_array(elements.data(), elements.size());
  } else {
    read = Error{platform::args::invalid_type(*value, describe_show_notification_args())};
  }
  if (!read) return platform::args::wrap_arg_error(command, kKey, read.message());
  return read;
}

std::string write_update_info(const UpdateInfo& info) {
  // Written by hand to keep the member order fixed; values go through the JSON writer.
  auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? platform::json::write_compact(json(*text)) : std::string("null");
  };
  return std::string("{\"available\":") + (info.available ? "true" : "false") +
         ",\"version\":" + text_or_null(info.version) + ",\"notes\":" + text_or_null(info.notes) +
         "}";
}

}  // namespace tolvaro
