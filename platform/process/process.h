// Copyright Tolvaro. Process control for the pages: "plugin:process|exit" and "|restart".
#pragma once

#include <cstdint>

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

// Replaces the process with a new run of the same executable and arguments; returns only on
// failure, with the reason.
Error restart_process();

}  // namespace platform::process
