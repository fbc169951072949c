// Copyright Tolvaro. What every module of the shell shares: the handle, labels and event names.
#pragma once

#include <string>
#include <string_view>

#include "platform/app/handle.h"
#include "platform/window/window.h"

namespace tolvaro {

// The handle of the running application that every function and callback receives.
using ShellHandle = platform::app::AppHandle;

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kKeypadLabel = "mini-keypad";

inline constexpr std::string_view kMenuEvent = "desktop://menu";
inline constexpr std::string_view kHotkeyEvent = "desktop://hotkey";
inline constexpr std::string_view kDeepLinkEvent = "desktop://deep-link";
inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

// The hosted application's origin as the build configured it, without a trailing "/".
std::string_view hosted_app_url();

// Unminimize, show, focus: each failure dropped, the next step still tried.
void show_and_focus(platform::window::Window& window);

// Emits an event with a JSON string payload to every web view and native listener; the outcome
// is dropped, as every handler of the shell does.
void emit_word(const ShellHandle& app, std::string_view event, std::string_view word);

}  // namespace tolvaro
