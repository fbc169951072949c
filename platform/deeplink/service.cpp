// Copyright Tolvaro. The deep-link service as an application service.
#include "platform/deeplink/service.h"
#include "platform/app/description.h"
#include "platform/loop/process.h"

#include "platform/deeplink/desktop_entry.h"
#include "platform/deeplink/launch.h"

namespace platform::deeplink {

// Remembers the URL the application was launched with, announces it as an event, and registers the
// configured schemes with the desktop on request. init() must run first: it stores the settings
// and application that register_all() needs and fills current_, which get_current() and the
// "get_current" command read under the mutex.
DeepLinkService::DeepLinkService(std::optional<std::vector<std::string>> args)
    : args_(std::move(args)) {}

Result<void> DeepLinkService::init(app::AppHandle& app, const nlohmann::json& settings) {
  Result<DeepLinkSettings> read = read_settings(settings);
  if (!read) return read.error();
  {
    // A later launch may be handed over on the bus thread while this runs.
    std::lock_guard lock(mutex_);
    settings_ = std::move(read).value();
    app_ = app;
  }
  const std::vector<std::string> args = args_ ? *args_ : loop::process_args();
  std::optional<url::Url> launched =
      launch_url(args, [this](const url::Url& u) { return settings_.belongs(u); });
  if (!launched) return {};
  std::vector<std::string> texts{launched->serialize()};
  {
    std::lock_guard lock(mutex_);
    current_ = texts;
  }
  // Reported at once, while the application is being built: whoever listens by then hears it.
  (void)app.emit(kNewUrlEvent, nlohmann::json(texts));
  return {};
}

bool DeepLinkService::report_later_launch(const std::vector<std::string>& args) {
  std::optional<app::AppHandle> app;
  std::optional<url::Url> opened;
  {
    std::lock_guard lock(mutex_);
    if (!app_) return false;  // still starting: the launch only brings the window forward
    app = app_;
    opened = launch_url(args, [this](const url::Url& u) { return settings_.belongs(u); });
  }
  if (!opened) return false;
  // Emitted without the lock: the listeners may ask this service for its current URL.
  (void)app->emit(kNewUrlEvent, nlohmann::json(std::vector<std::string>{opened->serialize()}));
  return true;
}

bool DeepLinkService::handle_command(ipc::Call& call) {
  // False leaves the call unanswered.
  if (call.command != "get_current") return false;
  std::optional<std::vector<std::string>> current = get_current();
  call.reply.resolve(current ? nlohmann::json(*current) : nlohmann::json(nullptr));
  return true;
}

Result<void> DeepLinkService::register_all() {
  if (!app_) return make_error("the deep-link service has not been started");
  Result<std::string> entry = entry_name_for(app_->description().identifier);
  if (!entry) return entry.error();
  Result<std::string> program = program_path();
  if (!program) return program.error();
  return register_schemes(
      Registration{*entry, app_->description().product_name, *program, settings_.schemes()});
}

std::optional<std::vector<std::string>> DeepLinkService::get_current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

std::vector<std::string> DeepLinkService::schemes() const {
  return settings_.schemes();
}

}  // namespace platform::deeplink
