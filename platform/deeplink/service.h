// Copyright Tolvaro. The deep-link service: the program's URL schemes on the desktop, and the
// address the program was launched with.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/service.h"
#include "platform/deeplink/settings.h"
#include "platform/ipc/call.h"

namespace platform::deeplink {

// Kept in managed state under its own type. Its settings (key "deep-link") give the schemes.
class DeepLinkService : public app::Service {
 public:
  // The name of the event that reports opened addresses; its payload is a JSON array of them.
  static constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

  // `args`: the process arguments to look at, program name first (nothing: the process's own).
  explicit DeepLinkService(std::optional<std::vector<std::string>> args = std::nullopt);

  std::string_view settings_key() const override { return "deep-link"; }
  std::string_view command_namespace() const override { return "deep-link"; }
  // Reads the settings (a reader error fails the build with its text). When the process was
  // launched with one URL of a configured scheme, keeps it as the current URL and emits it at
  // once to all listeners of kNewUrlEvent (those that exist at that point).
  Result<void> init(app::AppHandle& app, const nlohmann::json& settings) override;
  // Answers "get_current" (the current URLs or null). "is_registered", "register" and
  // "unregister" are left to the channel, which answers that the command is not found.
  bool handle_command(ipc::Call& call) override;

  // A later launch of the program, handed over to this running one: when its arguments
  // (program name first) are exactly one URL of a configured scheme, that URL is reported at
  // once to all listeners of kNewUrlEvent, as an address the desktop opened with this program;
  // true then. Any other arguments report nothing. The current URL stays the first launch's.
  // Any thread; the listeners run on it.
  bool report_later_launch(const std::vector<std::string>& args);
  // Registers every configured scheme with the desktop and waits for the desktop's tools.
  Result<void> register_all();
  // The current URLs as serialised text; nothing when the launch carried none.
  std::optional<std::vector<std::string>> get_current() const;
  std::vector<std::string> schemes() const;

 private:
  std::optional<std::vector<std::string>> args_;
  std::optional<app::AppHandle> app_;
  DeepLinkSettings settings_;
  mutable std::mutex mutex_;
  std::optional<std::vector<std::string>> current_;
};

}  // namespace platform::deeplink
