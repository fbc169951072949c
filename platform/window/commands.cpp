// Copyright Tolvaro. Routing of the window and web view commands, and their argument readers.
#define G_LOG_DOMAIN "platform-window"

#include "platform/window/commands.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "platform/base/args.h"
#include "platform/loop/main_queue.h"
#include "platform/window/command_table.h"

namespace platform::window {
namespace {

// Takes a page's window or web view call from the channel to its answer: the command name is
// looked up in the namespace's tables, the call is brought to the main thread, its `label` picks
// the window, and the command's result goes back as JSON text or as a rejection. An unknown name
// is left unanswered and gives false. The readers turn arguments into typed values or an error
// text, and the helpers at the end give commands the answer shapes and window facts they share.
// The noun chooses the default label and the wording of a failed lookup.
enum class Noun { Window, Webview };

// Searches the tables in the order given, so the first match wins if two share a name. The result
// points into a table and may be used on a later turn of the main loop, so the tables must outlive
// the call.
const Command* find_command(std::string_view name,
                            std::initializer_list<std::span<const Command>> tables) {
  for (auto table : tables) {
    auto it = std::find_if(table.begin(), table.end(),
                           [name](const Command& c) { return c.name == name; });
    if (it != table.end()) return &*it;
  }
  return nullptr;
}

// The member `key` of the call's arguments, or null when there is none (or the arguments are
// not an object). The caller has refused a bytes payload before.
const nlohmann::json* member(const ipc::Call& call, std::string_view key) {
  // std::get throws when the payload holds bytes, which is why answer() turns those away before a
  // reader gets here.
  const auto& value = std::get<nlohmann::json>(call.payload.v);
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

void answer(WindowManager& windows, ipc::Call& call, const Command& command, Noun noun) {
  if (call.payload.is_bytes()) {
    // Every command takes named arguments: the reader's own text says why bytes will not do.
    return call.reply.reject(args::read_value(call.command, "label", call.payload).message());
  }
  auto label = read_label(call);
  if (!label) return call.reply.reject(label.message());
  // Without a label the caller's own is used, and which one depends on the namespace. An empty
  // string counts as given and is looked up as it stands.
  std::string wanted =
      label->value_or(noun == Noun::Window ? call.window_label : call.webview_label);
  // This shared pointer keeps the window object in being until the command returns, even if the
  // command closes the window and the manager drops it. A listed window may no longer be alive,
  // hence both checks.
  auto window = windows.find_impl(wanted);
  if (!window || !window->alive()) {
    return call.reply.reject(std::string(noun == Noun::Window
                                             ? "there is no window with label `"
                                             : "there is no web view with label `") +
                             wanted + "`");
  }
  Answer result = command.run(Target{windows, *window, call});
  if (!result) return call.reply.reject(result.message());
  // Invalid UTF-8 in a string is written as U+FFFD; the default handler would throw here instead
  // of answering.
  call.reply.resolve_text(result->dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Window work happens on the main thread, where the channel hands calls over; a call that comes
// from elsewhere is carried there.
bool route(WindowManager& windows, ipc::Call& call, const Command* command, Noun noun) {
  // Tested before the call can be moved from, so the channel gets it back intact.
  if (!command) return false;
  if (loop::on_main_thread()) {
    answer(windows, call, *command, noun);
    return true;
  }
  // The task may run after this function has returned, so it takes the call over. Shared ownership
  // lets this function still reject the call when posting fails.
  auto moved = std::make_shared<ipc::Call>(std::move(call));
  if (!loop::post_to_main([&windows, moved, command, noun] {
        try {
          answer(windows, *moved, *command, noun);
        } catch (const std::exception& e) {
          // An exception must not escape into the main loop. The call is rejected unless its
          // answer had already gone out before the throw.
          if (!moved->reply.answered()) {
            moved->reply.reject("command " + moved->command + " failed: " + e.what());
          }
        }
      })) {
    moved->reply.reject("the event loop has ended");
  }
  // True means the call was taken over, not that it succeeded: the answer may still be pending,
  // and `call` has been moved from.
  return true;
}

std::string number_range(int min, int max) {
  return std::to_string(min) + " to " + std::to_string(max);
}

}  // namespace

bool handle_window_command(WindowManager& windows, ipc::Call& call) {
  return route(windows, call, find_command(call.command, {window_queries(), window_actions()}),
               Noun::Window);
}

bool handle_webview_command(WindowManager& windows, ipc::Call& call) {
  return route(windows, call, find_command(call.command, {webview_commands()}), Noun::Webview);
}

// ---- Arguments ------------------------------------------------------------------------------

Result<std::optional<std::string>> read_label(const ipc::Call& call) {
  const nlohmann::json* value = member(call, "label");
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) {
    return args::wrap_arg_error(call.command, "label", args::invalid_type(*value, "a string"));
  }
  return std::optional<std::string>(value->get<std::string>());
}

Result<Unit> read_unit(const ipc::Call& call) {
  const nlohmann::json* value = member(call, "unit");
  if (!value || value->is_null()) return Unit::Logical;
  if (!value->is_string()) {
    return args::wrap_arg_error(call.command, "unit",
                                args::invalid_type(*value, R"("logical" or "physical")"));
  }
  const auto& text = value->get_ref<const std::string&>();
  // The match is exact, case included: "Physical" is refused as an invalid value, the number 1 as
  // an invalid type.
  if (text == "logical") return Unit::Logical;
  if (text == "physical") return Unit::Physical;
  return args::wrap_arg_error(call.command, "unit",
                              args::invalid_value(*value, R"("logical" or "physical")"));
}

Result<int> read_pixels(const ipc::Call& call, std::string_view key, Unit unit, int scale, int min,
                        int max, std::string_view what) {
  const nlohmann::json* value = member(call, key);
  // Unlike the other readers this one has no default: an absent key is an error, and null is
  // refused below as a non-number.
  if (!value) {
    return args::wrap_arg_error(
        call.command, key, "command " + call.command + " missing required key " + std::string(key));
  }
  if (!value->is_number()) {
    return args::wrap_arg_error(call.command, key, args::invalid_type(*value, "a number"));
  }
  double given = value->get<double>();
  // The limits apply to physical pixels whichever unit was given. With scale 2 and limits 1 to
  // 1000, a logical 400 becomes 800 and passes; a logical 600 becomes 1200 and is refused.
  double physical = unit == Unit::Physical ? given : given * scale;
  // NaN compares false with both limits, so it needs the finiteness test.
  if (!std::isfinite(physical) || physical < min || physical > max) {
    return args::wrap_arg_error(
        call.command, key,
        args::invalid_value(
            *value, std::string(what) + " from " + number_range(min, max) + " physical pixels"));
  }
  // Back to GDK's pixels, with halves rounded away from zero: a physical 801 at scale 2 is 400.5
  // and gives 401. The range check above keeps the result within an int, and `scale` must not be
  // 0.
  return int(std::lround(physical / scale));
}

Result<std::optional<int64_t>> read_count(const ipc::Call& call, std::string_view key) {
  const nlohmann::json* value = member(call, key);
  if (!value || value->is_null()) return std::optional<int64_t>();
  constexpr auto kMax = uint64_t(std::numeric_limits<int64_t>::max());
  // The JSON parser stores whole numbers without a minus sign as unsigned, so -1 does not enter
  // here. The upper bound keeps 2^63 from turning negative in the cast.
  if (value->is_number_unsigned() && value->get<uint64_t>() <= kMax) {
    return std::optional<int64_t>(int64_t(value->get<uint64_t>()));
  }
  constexpr std::string_view kExpected = "a whole number from 0 to 9223372036854775807, or null";
  // A whole number out of range, such as -1, is reported as a wrong value; 2.5, 3.0 or a string as
  // a wrong type.
  if (value->is_number_integer() || value->is_number_unsigned()) {
    return args::wrap_arg_error(call.command, key, args::invalid_value(*value, kExpected));
  }
  return args::wrap_arg_error(call.command, key, args::invalid_type(*value, kExpected));
}

Result<std::optional<std::string>> read_optional_string(const ipc::Call& call,
                                                        std::string_view key) {
  const nlohmann::json* value = member(call, key);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) {
    return args::wrap_arg_error(call.command, key, args::invalid_type(*value, "a string or null"));
  }
  return std::optional<std::string>(value->get<std::string>());
}

// ---- Answers --------------------------------------------------------------------------------

Json physical_position(int x, int y, int scale) {
  return Json{{"x", x * scale}, {"y", y * scale}, {"scaleFactor", scale}};
}

Json physical_size(int width, int height, int scale) {
  return Json{{"width", width * scale}, {"height", height * scale}, {"scaleFactor", scale}};
}

GdkWindow* gdk_window_of(const WindowImpl& window) {
  return gtk_widget_get_window(GTK_WIDGET(window.gtk_window()));
}

int scale_of(const WindowImpl& window) {
  // At least 1, because read_pixels() divides by the scale.
  return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window.gtk_window())));
}

Result<void> positions_known(const WindowImpl& window) {
#ifdef GDK_WINDOWING_WAYLAND
  // A GDK built with Wayland support may still be running on X11, so the display itself is asked
  // at run time.
  if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window.gtk_window())))) {
    return make_error(
        "this desktop (Wayland) does not let a program know or set where its "
        "windows are");
  }
#else
  (void)window;
#endif
  return {};
}

}  // namespace platform::window
