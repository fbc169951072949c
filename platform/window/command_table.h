// Copyright Tolvaro. What the window and web view commands share: the window a call acts on,
// the answer, the argument readers and the answers' shapes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/ipc/call.h"
#include "platform/window/monitors.h"
#include "platform/window/window_impl.h"

namespace platform::window {

// A JSON value, or the error text that rejects the call.
using Answer = Result<Json>;

// One admitted call and the live window it acts on (main thread, for the call's duration).
struct Target {
  WindowManager& windows;
  WindowImpl& window;
  const ipc::Call& call;
};

struct Command {
  std::string_view name;
  Answer (*run)(const Target&);
};

// The commands of each namespace (window_queries.cpp, window_actions.cpp,
// webview_commands.cpp).
std::span<const Command> window_queries();
std::span<const Command> window_actions();
std::span<const Command> webview_commands();

// ---- Arguments ------------------------------------------------------------------------------
// Each reader names the command and the argument at fault, in the channel's words.

enum class Unit { Logical, Physical };

// `label`: a string, or absent or null for the calling window.
Result<std::optional<std::string>> read_label(const ipc::Call& call);
// `unit`: "logical" (also when absent or null) or "physical".
Result<Unit> read_unit(const ipc::Call& call);
// A coordinate or a length in `unit`, as GDK's pixels of a window of scale factor `scale`. The
// value, in physical pixels, must lie from `min` to `max`; `what` names it in the error text
// ("a width").
Result<int> read_pixels(const ipc::Call& call, std::string_view key, Unit unit, int scale, int min,
                        int max, std::string_view what);
// An integer from 0 to 2^63 - 1, or null (also when absent).
Result<std::optional<int64_t>> read_count(const ipc::Call& call, std::string_view key);
// A string, or null (also when absent).
Result<std::optional<std::string>> read_optional_string(const ipc::Call& call,
                                                        std::string_view key);

// ---- Answers --------------------------------------------------------------------------------

// {x, y, scaleFactor} and {width, height, scaleFactor}: GDK's pixels times the scale factor.
Json physical_position(int x, int y, int scale);
Json physical_size(int width, int height, int scale);

// The window's GDK window (it is realised from its creation on) and its scale factor.
GdkWindow* gdk_window_of(const WindowImpl& window);
int scale_of(const WindowImpl& window);
// Fails where the desktop keeps the windows' positions from the programs (Wayland): there a
// position can be neither read nor set.
Result<void> positions_known(const WindowImpl& window);

}  // namespace platform::window
