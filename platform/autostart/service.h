// Copyright Tolvaro. The autostart service: launch at login, for the program and its pages.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/app/service.h"
#include "platform/autostart/autostart.h"
#include "platform/ipc/call.h"

namespace platform::autostart {

// Kept in managed state. Page commands (namespace "autostart"): "enable", "disable",
// "is_enabled", each run on the task runtime.
class AutostartService : public app::Service {
 public:
  // `args`: extra launch arguments for the entry's Exec line. `name`: the entry's name; without
  // one the application's product name is taken.
  explicit AutostartService(std::vector<std::string> args = {},
                            std::optional<std::string> name = std::nullopt);

  std::string_view command_namespace() const override { return "autostart"; }
  // Fixes the name and the launch path; fails when the executable's path cannot be read.
  Result<void> init(app::AppHandle& app, const nlohmann::json& settings) override;
  bool handle_command(ipc::Call& call) override;

  // The three operations (valid after init; before it they fail and the query reads false).
  bool is_enabled() const;
  Result<void> enable() const;
  Result<void> disable() const;

 private:
  std::vector<std::string> args_;
  std::optional<std::string> name_;
  std::optional<Autostart> autostart_;
};

}  // namespace platform::autostart
