// Copyright Tolvaro. The options record of the page command "notify".
#include "platform/notification/options.h"

namespace platform::notification {
namespace {

constexpr std::string_view kOptions = "options";

// A string member of the record, or none when absent or null.
Result<std::optional<std::string>> optional_member(const nlohmann::json& options,
                                                   std::string_view name) {
  auto it = options.find(name);
  if (it == options.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return make_error(args::invalid_type(*it, "a string"));
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

Result<Request> read_notify_options(std::string_view command, const args::Payload& payload) {
  auto value = args::read_value(command, kOptions, payload);
  if (!value) return value.error();
  const auto wrap = [&](std::string_view reason) {
    return args::wrap_arg_error(command, kOptions, reason);
  };
  if (!value->is_object()) return wrap(args::invalid_type(*value, "struct NotificationOptions"));
  // The members in ascending key order, as a record reader meets them: the first of a wrong
  // type is reported, then a missing or null title.
  Request request;
  for (std::string_view name : {"body", "icon", "sound", "title"}) {
    auto member = optional_member(*value, name);
    if (!member) return wrap(member.message());
    if (!*member) continue;
    if (name == "body") request.body(**member);
    if (name == "icon") request.icon(**member);
    if (name == "sound") request.sound(**member);
    if (name == "title") request.title(**member);
  }
  auto title = value->find("title");
  if (title == value->end()) return wrap("missing field `title`");
  if (title->is_null()) return wrap(args::invalid_type(*title, "a string"));
  return request;
}

}  // namespace platform::notification
