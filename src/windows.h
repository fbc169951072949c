// Copyright Tolvaro. The mini keypad: a small always-on-top window with the keypad page.
#pragma once

#include <string>

#include "platform/app/window_options.h"
#include "platform/base/result.h"
#include "src/shell.h"

namespace tolvaro {

// Brings the mini keypad forward, or creates it. The error is the window service's refusal.
platform::Result<void> show_mini_keypad(ShellHandle& app);
// Asks an open mini keypad to close (queued, as its close button); nothing when there is none.
void close_mini_keypad(ShellHandle& app);

// The keypad's address text and its window definition (the address parsed).
std::string mini_keypad_address();
platform::window::WindowOptions mini_keypad_options(platform::url::Url address);

}  // namespace tolvaro
