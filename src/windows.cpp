// Copyright Tolvaro. The mini keypad window.
#include "src/windows.h"

#include "platform/base/url.h"
#include "platform/loop/process.h"
#include "platform/runtime/builder.h"

namespace tolvaro {

// Finds the keypad window by its label on each call instead of holding a pointer to it. Showing
// reuses an open window and creates one only when the lookup comes back empty, and closing without
// one does nothing.
std::string mini_keypad_address() {
  return std::string(hosted_app_url()) + "/keypad?mode=mini";
}

platform::window::WindowOptions mini_keypad_options(platform::url::Url address) {
  platform::window::WindowOptions options;
  options.label = std::string(kKeypadLabel);
  options.url.kind = platform::window::WindowUrl::Kind::External;
  options.url.url = std::move(address);
  options.title = "Tolvaro Keypad";
  options.width = 360.0;
  options.height = 560.0;
  options.min_width = 320.0;
  options.min_height = 480.0;
  // The user can resize between 320 by 480 and 420 by 640; the opening size of 360 by 560 lies
  // inside both limits.
  options.max_width = 420.0;
  options.max_height = 640.0;
  options.resizable = true;
  options.decorations = true;
  options.always_on_top = true;
  options.always_on_bottom = false;
  options.focus = true;
  options.skip_taskbar = true;
  return options;
}

platform::Result<void> show_mini_keypad(ShellHandle& app) {
  if (auto keypad = app.window(kKeypadLabel)) {
    show_and_focus(*keypad);
    return {};
  }
  // An address that does not parse is fatal, while a refused creation goes back to the caller as
  // an error.
  auto address = platform::url::parse(mini_keypad_address());
  if (!address) platform::loop::fatal("valid mini keypad URL: " + address.message());
  auto created = app.create_window(mini_keypad_options(std::move(address).value()));
  if (!created) return created.error();
  return {};
}

void close_mini_keypad(ShellHandle& app) {
  if (auto keypad = app.window(kKeypadLabel)) (void)keypad->close();
}

}  // namespace tolvaro
