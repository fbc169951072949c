// Copyright Tolvaro. The page's window and web view commands: "plugin:window|..." and
// "plugin:webview|...", each acting on the calling window (or web view) unless its `label`
// argument names another. The answers and argument shapes are those of docs/page-api.md.
#pragma once

#include <string_view>

#include "platform/ipc/call.h"
#include "platform/window/manager.h"

namespace platform::window {

inline constexpr std::string_view kWindowNamespace = "window";
inline constexpr std::string_view kWebviewNamespace = "webview";

// Each handles one admitted call of its namespace on the main thread and answers it; false for a
// command it does not know (the call is then left unanswered for the channel).
bool handle_window_command(WindowManager& windows, ipc::Call& call);
bool handle_webview_command(WindowManager& windows, ipc::Call& call);

}  // namespace platform::window
