// Copyright Tolvaro. The update service: checks for updates and verifies their signatures.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/app/service.h"
#include "platform/ipc/call.h"
#include "platform/updater/checker.h"
#include "platform/updater/minisign.h"
#include "platform/updater/settings.h"

namespace platform::updater {

struct UpdaterOptions {
  // Trusted certificates; without them SSL_CERT_FILE / SSL_CERT_DIR (or their defaults) as
  // read during init, on the main thread, so no worker ever touches the environment.
  std::optional<TlsFiles> tls;
  Limits limits;
};

// Kept in managed state; settings under "updater" (see settings.h). Page commands (namespace
// "updater"): "check", run on the task runtime, answers null or the update's metadata object:
// {"currentVersion", "version", "notes", "pubDate", "url", "signature", "manifest"}. Downloading
// and installing are not offered: "download", "install" and "download_and_install" are unknown.
class UpdaterService : public app::Service {
 public:
  explicit UpdaterService(UpdaterOptions options = {});

  std::string_view settings_key() const override { return "updater"; }
  std::string_view command_namespace() const override { return "updater"; }
  // Reads the settings once; a value that does not read fails the build with the reader's text.
  Result<void> init(app::AppHandle& app, const nlohmann::json& settings) override;
  bool handle_command(ipc::Call& call) override;

  // A checker for one check, from the settings and the running version; fails with
  // "Updater does not have any endpoints set." when the settings name none.
  Result<Checker> checker() const;
  // Verifies a package against the configured key ("pubkey": base64 of a minisign .pub file).
  Result<void> verify(std::span<const std::uint8_t> data, std::string_view signature) const;

 private:
  UpdaterOptions options_;
  std::optional<UpdaterSettings> settings_;
  semver::Version current_version_;
  std::string bundle_type_;
};

// The metadata object that the page command "check" answers for an update.
nlohmann::json update_metadata(const Update& update, const semver::Version& current);

}  // namespace platform::updater
