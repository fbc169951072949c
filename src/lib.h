// Copyright Tolvaro. Start-up, service wiring, command dispatch, setup and the handlers that
// bring the main window forward.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/app_manifest.h"
#include "platform/base/result.h"
#include "platform/base/url.h"
#include "platform/ipc/call.h"
#include "platform/shortcuts/chord.h"
#include "src/shell.h"

namespace tolvaro {

// Installs the services and hooks, builds the manifest on its own thread, builds the
// application and runs the event loop. Never returns.
[[noreturn]] void run();

// Runs `body` on the manifest_creation thread (8 MiB stack), waits for it and returns what it
// built. When the body throws, the thread prints its own fatal report, then
// kManifestPanicMessage follows on a line of its own and the process ends at once with exit code
// 101. A thread that cannot be started ends the process with 101 as well.
manifest::AppManifest build_manifest_on_thread(std::function<manifest::AppManifest()> body);

// The command handler of the nine native commands; false for any other name.
bool dispatch_command(platform::ipc::Call& call);

// The setup hook: tray, deep-link scheme and listener, the three global hotkeys.
platform::Result<void> setup_app(ShellHandle& app);

// Unminimize, show and focus the main window; nothing when it does not exist. Any thread.
void focus_main(const ShellHandle& app);

// A further launch of the program: when its arguments are exactly one URL of the program's
// scheme, the deep-link service reports it (so the pages receive it as "desktop://deep-link");
// then the main window comes forward. Other arguments and the directory are ignored.
void handle_second_instance(ShellHandle& app, std::vector<std::string> argv, std::string cwd);

// The global shortcut service's handler: a press becomes "desktop://hotkey" and brings the main
// window forward; a release does nothing.
void handle_hotkey(ShellHandle& app, const platform::shortcuts::Chord& chord,
                   platform::shortcuts::KeyState state);
std::string_view hotkey_payload(const platform::shortcuts::Chord& chord);

// The listener of "deep-link://new-url": a JSON array of absolute URLs is forwarded to the pages
// as "desktop://deep-link" with their normalised texts, then the main window comes forward.
void handle_deep_link(const ShellHandle& app, std::string_view payload);
std::optional<std::vector<platform::url::Url>> read_url_list(std::string_view payload);
std::vector<std::string> urls_to_strings(const std::vector<platform::url::Url>& urls);

// The names of the fatal reports of start-up.
inline constexpr std::string_view kManifestPanicMessage =
    "failed to build the application manifest";
inline constexpr std::string_view kBuildFailureMessage = "error while building the application";

}  // namespace tolvaro
