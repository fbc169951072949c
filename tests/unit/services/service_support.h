// Copyright Tolvaro. Running a service's page commands without a display: an application whose
// runtime is made but never started, and calls whose answers the test awaits.
#pragma once

#include <glib.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "platform/ipc/call.h"
#include "platform/runtime/runtime.h"

namespace test_support {

struct Answer {
  bool handled = false;
  bool ok = false;
  std::string json;  // the value or the rejection, as JSON text
};

inline platform::app::AppHandle make_app(platform::app::AppDescription description) {
  return std::make_shared<platform::runtime::Runtime>(std::move(description))->handle();
}

// Hands one call to the service and waits (up to ten seconds) for its answer, which may come
// from a worker of the task runtime.
inline Answer call_command(platform::app::Service& service, const platform::app::AppHandle& app,
                           const std::string& command, nlohmann::json args,
                           platform::access::Admission admission = {}) {
  auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
  auto future = promise->get_future();
  platform::ipc::Call call{command,
                           "plugin:" + std::string(service.command_namespace()) + "|" + command,
                           platform::args::Payload::json(std::move(args)),
                           "main",
                           "main",
                           std::move(admission),
                           app,
                           platform::ipc::Reply([promise](bool ok, std::string json) {
                             promise->set_value({ok, std::move(json)});
                           })};
  Answer answer;
  answer.handled = service.handle_command(call);
  if (!answer.handled) return answer;
  // Some answers come through the main loop (bus calls): it runs while the test waits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() > deadline) {
      answer.json = "<no answer>";
      return answer;
    }
    g_main_context_iteration(nullptr, FALSE);
  }
  auto [ok, json] = future.get();
  answer.ok = ok;
  answer.json = json;
  return answer;
}

}  // namespace test_support
