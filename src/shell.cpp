// Copyright Tolvaro. Helpers every module of the shell uses.
#include "src/shell.h"

#include <nlohmann/json.hpp>

#include "src/shell_config.h"

namespace tolvaro {

std::string_view hosted_app_url() {
  return TOLVARO_CONFIG_HOSTED_APP_URL;
}

void show_and_focus(platform::window::Window& window) {
  (void)window.unminimize();
  (void)window.show();
  (void)window.set_focus();
}

void emit_word(const ShellHandle& app, std::string_view event, std::string_view word) {
  (void)app.emit(event, nlohmann::json(std::string(word)));
}

}  // namespace tolvaro
