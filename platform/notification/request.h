// Copyright Tolvaro. What a notification is made of, and the Notify call that shows it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::notification {

// When a notification is shown: at a wall-clock time, every `interval` milliseconds, or both
// (first at `at_ms`, then every interval). A schedule has at least one of the two.
struct Schedule {
  std::optional<std::int64_t> at_ms;  // milliseconds since the Unix epoch
  std::optional<std::int64_t> interval_ms;
  bool operator==(const Schedule&) const = default;
};

// One notification as the program asks for it. Every field starts empty; the optional ones are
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

  // The page's own number for the notification, its channel, its action type and its schedule.
  std::optional<std::int32_t> id;
  std::optional<std::string> channel_id;
  std::optional<std::string> action_type_id;
  std::optional<Schedule> schedule;

 private:
  std::string title_;
  std::string body_;
  std::optional<std::string> icon_;
  std::optional<std::string> sound_;
};

// How much a channel's notifications matter; the desktop's urgency levels.
enum class Importance { Low, Default, High };
// Who may see a channel's notifications. The desktop keeps no copy of a "secret" one in its
// history; it has no hint for "private", which it shows like "public".
enum class Visibility { Public, Private, Secret };

// A named kind of notification, kept for the running program.
struct Channel {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  Importance importance = Importance::Default;
  std::optional<std::string> sound;
  Visibility visibility = Visibility::Public;
  std::optional<std::string> category;  // a freedesktop category, "call.incoming" say
};

std::string_view importance_text(Importance importance);
std::string_view visibility_text(Visibility visibility);
std::optional<Importance> importance_from(std::string_view text);
std::optional<Visibility> visibility_from(std::string_view text);

// The buttons a notification of this type offers: each action's id comes back when the user
// picks it.
struct Action {
  std::string id;
  std::string title;
};
struct ActionType {
  std::string id;
  std::vector<Action> actions;
};

// A hint's value as the Notify call carries it: a string, a byte (urgency) or a boolean.
using HintValue = std::variant<std::string, std::uint8_t, bool>;

// The arguments of one org.freedesktop.Notifications.Notify call.
struct NotifyArgs {
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;  // pairs: action id, then its label
  std::map<std::string, HintValue> hints;
  std::int32_t expire_timeout = -1;
};

// The Notify call for a request: the server's default display time; app_icon falls back to
// `app_name`. Hints: the channel's urgency, category and "transient" for a secret channel;
// "sound-name" with the request's sound, else the channel's. The action type's buttons go in
// only when `with_actions` (the server announced the "actions" capability).
NotifyArgs notify_args(const Request& request, std::string_view app_name,
                       const Channel* channel = nullptr, const ActionType* actions = nullptr,
                       bool with_actions = false);

// A text as a bus string: a D-Bus string is UTF-8 and cannot hold U+0000, so each NUL is
// dropped (and nothing else), and bytes that are not UTF-8 become U+FFFD.
std::string bus_text(std::string_view text);

// The file name of the running executable as UTF-8 text (the program's short invocation name
// when /proc/self/exe cannot be read).
std::string executable_file_name();

}  // namespace platform::notification
