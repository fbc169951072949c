// Copyright Tolvaro. The bodies of the page's native commands.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/result.h"
#include "platform/ipc/call.h"
#include "src/records.h"
#include "src/shell.h"

namespace tolvaro {

// Synchronous commands, run on the event-loop thread by the dispatcher. Errors are the failing
// service's display text.
platform::Result<bool> get_autostart(ShellHandle& app);
platform::Result<void> set_autostart(ShellHandle& app, bool enabled);
platform::Result<void> set_unread_badge(ShellHandle& app, uint32_t count);
platform::Result<void> open_mini_keypad(ShellHandle& app);

// Task bodies of the asynchronous commands: each reads its own arguments and answers the call.
void open_external(platform::ipc::Call call);
void check_for_updates(platform::ipc::Call call);
void show_notification(platform::ipc::Call call);

// The prefix rule of open_external: exactly "http://" or "https://" at the start.
bool is_web_address(std::string_view text);

}  // namespace tolvaro
