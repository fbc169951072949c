// Copyright Tolvaro. The update service: checks for updates, downloads, verifies and installs
// them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "platform/app/service.h"
#include "platform/ipc/call.h"
#include "platform/updater/checker.h"
#include "platform/updater/download.h"
#include "platform/updater/install.h"
#include "platform/updater/minisign.h"
#include "platform/updater/settings.h"

namespace platform::updater {

// The event that carries a download's progress to the page that asked for it:
// {"event": "started", "contentLength": n or null}, {"event": "progress", "chunkLength": n},
// {"event": "finished"} (every byte is in; the verification follows).
inline constexpr std::string_view kDownloadEvent = "updater://download";

using EmitFn = std::function<void(const std::string& webview, std::string_view event,
                                  const nlohmann::json& payload)>;

struct UpdaterOptions {
  // Trusted certificates; without them SSL_CERT_FILE / SSL_CERT_DIR (or their defaults) as
  // read during init, on the main thread, so no worker ever touches the environment.
  std::optional<TlsFiles> tls;
  Limits limits;
  DownloadLimits download;
  // Test hooks: the application's event bus (tests without a window layer), the running image
  // (in place of the APPIMAGE variable), the folder of the private download file (in place of
  // the temporary folder) and the installer's hooks.
  EmitFn emit;
  std::optional<std::string> appimage;
  std::optional<std::string> temp_dir;
  InstallHooks install_hooks;
};

// Kept in managed state; settings under "updater" (see settings.h). Page commands (namespace
// "updater"), all answered on the main loop without holding a worker:
//   check: null, or the update's metadata object {"currentVersion", "version", "notes",
//     "pubDate", "url", "signature", "manifest"}; the update it finds is the one the next
//     download fetches;
//   download: fetches that update's package for this platform and verifies its signature with
//     the configured key (progress as kDownloadEvent to the calling page); null;
//   install: puts the downloaded package in place of the running AppImage; null;
//   download_and_install: both.
// One download or install runs at a time.
class UpdaterService : public app::Service {
 public:
  explicit UpdaterService(UpdaterOptions options = {});
  ~UpdaterService() override;

  std::string_view settings_key() const override { return "updater"; }
  std::string_view command_namespace() const override { return "updater"; }
  // Reads the settings once; a value that does not read fails the build with the reader's text.
  Result<void> init(app::AppHandle& app, const nlohmann::json& settings) override;
  bool handle_command(ipc::Call& call) override;

  // A checker for one check, from the settings and the running version; fails with
  // "Updater does not have any endpoints set." when the settings name none.
  Result<Checker> checker() const;
  // Checks for an update, or joins the check in flight: callers at the same time share one
  // request, and each gets its outcome. Callable from any thread; `done` runs on the main
  // thread, and no thread waits for the network.
  void check(Checker::Done done);
  // Verifies a package against the configured key ("pubkey": base64 of a minisign .pub file).
  Result<void> verify(std::span<const std::uint8_t> data, std::string_view signature) const;

  struct State;

 private:
  void check_command(ipc::Call& call);
  void download_command(ipc::Call& call, bool then_install);
  void install_command(ipc::Call& call);

  std::shared_ptr<State> state_;
};

// The metadata object that the page command "check" answers for an update.
nlohmann::json update_metadata(const Update& update, const semver::Version& current);

}  // namespace platform::updater
