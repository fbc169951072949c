// Copyright Tolvaro. The update service: checks for updates and verifies their signatures.
#include "platform/updater/service.h"
#include "platform/app/description.h"

#include <curl/curl.h>

#include <memory>

#include "platform/loop/tasks.h"

namespace platform::updater {
namespace {

nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json update_metadata(const Update& update, const semver::Version& current) {
  nlohmann::json out = nlohmann::json::object();
  out["currentVersion"] = current.to_string();
  out["version"] = update.version_text();
  out["notes"] = optional_text(update.notes);
  out["pubDate"] = optional_text(update.pub_date);
  out["url"] = update.download_url.serialize();
  out["signature"] = update.signature;
  out["manifest"] = update.raw;
  return out;
}

UpdaterService::UpdaterService(UpdaterOptions options) : options_(std::move(options)) {}

Result<void> UpdaterService::init(app::AppHandle& app, const nlohmann::json& settings) {
  // libcurl's global set-up, here on the main thread before any check runs.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  auto read = read_settings(settings);
  if (!read) return read.error();
  settings_ = std::move(*read);
  if (!options_.tls) options_.tls = TlsFiles::from_environment();
  current_version_ = app.description().version;
  bundle_type_ = app.description().bundle_type;
  return {};
}

Result<Checker> UpdaterService::checker() const {
  if (!settings_) return make_error("the update service is not initialised");
  auto endpoints = settings_->request_endpoints();
  if (!endpoints) return endpoints.error();
  CheckerConfig config;
  config.endpoints = std::move(*endpoints);
  config.current_version = current_version_;
  config.bundle_type = bundle_type_;
  config.tls = options_.tls.value_or(TlsFiles{});
  config.allow_insecure_transport = settings_->dangerous_insecure_transport_protocol;
  config.accept_invalid_certs = settings_->dangerous_accept_invalid_certs;
  config.accept_invalid_hostnames = settings_->dangerous_accept_invalid_hostnames;
  config.limits = options_.limits;
  return Checker::create(std::move(config));
}

Result<void> UpdaterService::verify(std::span<const std::uint8_t> data,
                                    std::string_view signature) const {
  if (!settings_) return make_error("the update service is not initialised");
  return minisign::verify(settings_->pubkey, data, signature);
}

bool UpdaterService::handle_command(ipc::Call& call) {
  if (call.command != "check") return false;
  // The request waits on the network; the call moves into a task, which answers it.
  auto shared = std::make_shared<ipc::Call>(std::move(call));
  loop::spawn([this, shared] {
    auto checker = this->checker();
    if (!checker) return shared->reply.reject(checker.message());
    auto update = checker->check();
    if (!update) return shared->reply.reject(update.message());
    shared->reply.resolve(*update ? update_metadata(**update, current_version_)
                                  : nlohmann::json(nullptr));
  });
  return true;
}

}  // namespace platform::updater
