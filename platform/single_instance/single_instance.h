// Copyright Tolvaro. One running instance per application identifier, over the session bus.
//
// The running instance owns the well-known name "<identifier>.SingleInstance" and serves the
// method ExecuteCallback(argv "as", cwd "s") of "org.SingleInstance.DBus". A later launch that
// finds the name taken calls that method with its own arguments and working directory, waits
// for the answer and ends with exit code 0. Without a reachable bus the service stays inactive.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app/service.h"
#include "platform/ipc/call.h"

namespace platform::single_instance {

// Called in the running instance, on the service's own bus thread, once per later launch.
using Callback =
    std::function<void(app::AppHandle& app, std::vector<std::string> argv, std::string cwd)>;

class SingleInstance : public app::Service {
 public:
  explicit SingleInstance(Callback callback);
  ~SingleInstance() override;

  std::string_view settings_key() const override { return "single-instance"; }
  // Claims the name, or hands over to the owner and ends the process with exit code 0.
  Result<void> init(app::AppHandle& app, const nlohmann::json& settings) override;
  // Gives the name up, so that a restarted program can claim it at once.
  void on_exit() override;
  // True while this process owns the name.
  bool active() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// "<identifier>.SingleInstance"
std::string bus_name(std::string_view identifier);
// "/" + the bus name with every "." made "/" and then every "-" made "_".
std::string object_path(std::string_view identifier);
// This process's argv as valid UTF-8 (invalid bytes replaced) and its working directory ("" when
// it cannot be found, has been deleted or is not UTF-8).
std::vector<std::string> launch_arguments();
std::string launch_directory();

}  // namespace platform::single_instance
