// Copyright Tolvaro. Running a service's page commands without a display: an application whose
// runtime is made but never started, and calls whose answers the test awaits.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/ipc/call.h"
#include "platform/loop/lifecycle.h"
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

// Makes the test's thread the application's main thread (once per process): what services post
// to the main loop then runs while the test pumps the default main context.
inline void attach_main() {
  platform::loop::attach_main_queue();
}

// Runs the default main context until `done()` holds; false after `timeout`.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

// Hands one call to the service and waits (up to ten seconds) for its answer, which may come
// from a worker of the task runtime or from the main loop, which this pumps meanwhile.
inline Answer call_command(platform::app::Service& service, const platform::app::AppHandle& app,
                           const std::string& command, nlohmann::json args,
                           platform::access::Admission admission = {},
                           const std::string& webview = "main") {
  auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
  auto future = promise->get_future();
  platform::ipc::Call call{command,
                           "plugin:" + std::string(service.command_namespace()) + "|" + command,
                           platform::args::Payload::json(std::move(args)),
                           webview,
                           webview,
                           std::move(admission),
                           app,
                           platform::ipc::Reply([promise](bool ok, std::string json) {
                             promise->set_value({ok, std::move(json)});
                           })};
  Answer answer;
  answer.handled = service.handle_command(call);
  if (!answer.handled) return answer;
  const auto ready = [&future] {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  };
  if (!pump_until(ready)) {
    answer.json = "<no answer>";
    return answer;
  }
  auto [ok, json] = future.get();
  answer.ok = ok;
  answer.json = json;
  return answer;
}

}  // namespace test_support
