// Copyright Tolvaro. The URL opener service: opening addresses and paths on the desktop.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app/service.h"
#include "platform/ipc/call.h"
#include "platform/opener/launcher.h"
#include "platform/opener/reveal.h"

namespace platform::opener {

struct OpenerOptions {
  // Registers the link-click script (see link_click.h) for every page.
  bool open_js_links_on_click = false;
  // Replacements for the system's files and PATH (tests).
  ProbeFiles probe_files;
  std::optional<std::string> search_path;
  std::optional<std::string> bus_address;  // for the file manager; default the session bus
};

// Kept in managed state. Page commands (namespace "opener"), each run on the task runtime:
// "open_url" ("url", optional "with"; checked against the opener's address scope),
// "open_path" ("path", optional "with") and "reveal_item_in_dir" ("path").
class OpenerService : public app::Service {
 public:
  explicit OpenerService(OpenerOptions options = {});

  std::string_view command_namespace() const override { return "opener"; }
  Result<void> init(app::AppHandle& app, const nlohmann::json& settings) override;
  bool handle_command(ipc::Call& call) override;

  // Opens the address with the named program, or with the desktop's launchers. No scope is
  // consulted here: callers inside the program make their own decision. Blocks until the
  // program has been executed (or has failed to be); call it off the event loop.
  Result<void> open_url(std::string_view url,
                        const std::optional<std::string>& with = std::nullopt) const;
  Result<void> open_path(std::string_view path,
                         const std::optional<std::string>& with = std::nullopt) const;
  // Shows the item in the file manager (see Revealer); `done` gets the outcome.
  void reveal_item_in_dir(std::string_view path, Revealer::Done done) const;

 private:
  void run_command(ipc::Call& call) const;
  // The opener's address scope for a page's "open_url": the call's command scope and the
  // service's global scope ("opener"), through the application's authority.
  Result<void> check_scope(const ipc::Call& call, std::string_view url,
                           const std::optional<std::string>& with) const;

  OpenerOptions options_;
  Opener opener_;
  std::unique_ptr<Revealer> revealer_;
  std::shared_ptr<const access::Authority> authority_;
};

}  // namespace platform::opener
