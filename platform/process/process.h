// Copyright Tolvaro. Process control for the pages: "plugin:process|exit" and "|restart".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/app/service.h"
#include "platform/ipc/call.h"

namespace platform::process {

class ProcessControl : public app::Service {
 public:
  std::string_view settings_key() const override { return "process"; }
  std::string_view command_namespace() const override { return "process"; }
  Result<void> init(app::AppHandle& app, const nlohmann::json& settings) override;
  // exit {code: i32} ends the application with that code; restart starts this program again
  // with the same arguments in place of the running process.
  bool handle_command(ipc::Call& call) override;
};

// Reads `key` as a signed 32-bit integer, with the channel's argument messages.
Result<int32_t> read_i32(std::string_view cmd, std::string_view key, const args::Payload& payload);

// The program to run again: the running executable, or for an AppImage build the image that
// APPIMAGE names (an absolute path of an executable regular file), so that a relaunch after an
// update runs the new version.
std::string relaunch_path(std::string_view bundle_type);

// Replaces the process with a new run of the program (relaunch_path) with the same arguments;
// returns only on failure, with the reason.
Error restart_process(std::string_view bundle_type);

}  // namespace platform::process
