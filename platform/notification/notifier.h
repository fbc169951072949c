// Copyright Tolvaro. Desktop notifications through the freedesktop notification service.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace platform::notification {

// One notification as the program asks for it. Every field starts empty; icon and sound are
// none until set.
class Request {
 public:
  Request& title(std::string value);
  Request& body(std::string value);
  Request& icon(std::string value);
  Request& sound(std::string value);

  const std::string& title() const { return title_; }
  const std::string& body() const { return body_; }
  const std::optional<std::string>& icon() const { return icon_; }
  const std::optional<std::string>& sound() const { return sound_; }

 private:
  std::string title_;
  std::string body_;
  std::optional<std::string> icon_;
  std::optional<std::string> sound_;
};

// The arguments of one org.freedesktop.Notifications.Notify call.
struct NotifyArgs {
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::map<std::string, std::string> hints;  // string hints only: "sound-name"
  std::int32_t expire_timeout = -1;
};

// A new notification every time (replaces_id 0), no actions, the server's default display
// time; app_icon falls back to `app_name`, and "sound-name" is hinted only with a sound.
NotifyArgs notify_args(const Request& request, std::string_view app_name);

// Sends one Notify call on a bus connection of its own (opened for the call, closed after) and
// reads the reply's id, which it drops. `bus_address` replaces the session bus's address when
// given. The error says what failed; show() drops it.
Result<void> display(const NotifyArgs& args, const std::optional<std::string>& bus_address);

// The file name of the running executable as UTF-8 text (the program's short invocation name
// when /proc/self/exe cannot be read).
std::string executable_file_name();

// Runs a task off the caller's thread (the application's task runtime, or a test's stand-in).
using Spawner = std::function<void(std::function<void()>)>;

class Notifier {
 public:
  Notifier(std::string app_name, Spawner spawn,
           std::optional<std::string> bus_address = std::nullopt);
  // Starts the display as a task and succeeds at once; the display's outcome is never
  // reported (a missing bus or server just means nothing is shown).
  Result<void> show(Request request) const;

 private:
  std::string app_name_;
  Spawner spawn_;
  std::optional<std::string> bus_address_;
};

}  // namespace platform::notification
