// Copyright Tolvaro. What a notification is made of, and the Notify call that shows it.
#include "platform/notification/request.h"

#include <errno.h>

#include <algorithm>

#include "platform/base/self_exe.h"

namespace platform::notification {
namespace {

constexpr std::pair<Importance, std::string_view> kImportances[] = {
    {Importance::Low, "low"}, {Importance::Default, "default"}, {Importance::High, "high"}};
constexpr std::pair<Visibility, std::string_view> kVisibilities[] = {
    {Visibility::Public, "public"},
    {Visibility::Private, "private"},
    {Visibility::Secret, "secret"}};

// The freedesktop urgency levels: 0 low, 1 normal, 2 critical (shown until dismissed).
std::uint8_t urgency_of(Importance importance) {
  switch (importance) {
    case Importance::Low:
      return 0;
    case Importance::High:
      return 2;
    case Importance::Default:
      break;
  }
  return 1;
}

}  // namespace

Request& Request::title(std::string value) {
  title_ = std::move(value);
  return *this;
}
Request& Request::body(std::string value) {
  body_ = std::move(value);
  return *this;
}
Request& Request::icon(std::string value) {
  icon_ = std::move(value);
  return *this;
}
Request& Request::sound(std::string value) {
  sound_ = std::move(value);
  return *this;
}

std::string_view importance_text(Importance importance) {
  for (const auto& [value, text] : kImportances) {
    if (value == importance) return text;
  }
  return "default";
}

std::string_view visibility_text(Visibility visibility) {
  for (const auto& [value, text] : kVisibilities) {
    if (value == visibility) return text;
  }
  return "public";
}

std::optional<Importance> importance_from(std::string_view text) {
  for (const auto& [value, name] : kImportances) {
    if (name == text) return value;
  }
  return std::nullopt;
}

std::optional<Visibility> visibility_from(std::string_view text) {
  for (const auto& [value, name] : kVisibilities) {
    if (name == text) return value;
  }
  return std::nullopt;
}

NotifyArgs notify_args(const Request& request, std::string_view app_name, const Channel* channel,
                       const ActionType* actions, bool with_actions) {
  NotifyArgs args;
  args.app_name = std::string(app_name);
  args.app_icon = request.icon() ? *request.icon() : args.app_name;
  args.summary = request.title();
  args.body = request.body();
  if (channel != nullptr) {
    args.hints["urgency"] = urgency_of(channel->importance);
    if (channel->category) args.hints["category"] = *channel->category;
    if (channel->visibility == Visibility::Secret) args.hints["transient"] = true;
    if (channel->sound) args.hints["sound-name"] = *channel->sound;
  }
  if (request.sound()) args.hints["sound-name"] = *request.sound();
  if (actions != nullptr && with_actions) {
    for (const auto& action : actions->actions) {
      args.actions.push_back(action.id);
      args.actions.push_back(action.title);
    }
  }
  return args;
}

std::string bus_text(std::string_view text) {
  std::string without_nul;
  without_nul.reserve(text.size());
  std::copy_if(text.begin(), text.end(), std::back_inserter(without_nul),
               [](char c) { return c != '\0'; });
  return lossy_utf8(without_nul);
}

std::string executable_file_name() {
  auto path = read_link_target("/proc/self/exe");
  if (path) return bus_text(file_name_of(*path));
  return bus_text(program_invocation_short_name);
}

}  // namespace platform::notification
