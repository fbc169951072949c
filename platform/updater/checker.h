// Copyright Tolvaro. The update check: fetch the manifest, read it, compare versions.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"
#include "platform/base/semver.h"
#include "platform/base/url.h"
#include "platform/updater/http.h"
#include "platform/updater/tls_database.h"

namespace platform::updater {

// Bounds that keep a slow or hostile server from holding a check for good. Each failure is
// reported like an unreachable server.
struct Limits {
  std::chrono::seconds connect_timeout{30};
  std::chrono::seconds stall_time{30};  // no byte for this long ends the request
  // The whole request, redirects included: a server that drips a byte now and then, just inside
  // the stall limit, is cut off here.
  std::chrono::seconds total_time{120};
  std::size_t max_body = 1 << 20;
  long max_redirects = 10;
};

struct CheckerConfig {
  std::vector<url::Url> endpoints;  // tried in order
  semver::Version current_version;
  std::string bundle_type;  // "appimage", "deb", "rpm", or "" for none
  TlsFiles tls;
  bool allow_insecure_transport = false;  // also plain http (requests and redirects)
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  Limits limits;
};

// An update newer than the running version.
struct Update {
  semver::Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  url::Url download_url;  // the entry of the first platform key found
  std::string signature;
  nlohmann::json raw;  // the manifest document as received

  std::string version_text() const { return version.to_string(); }
};

class Checker {
 public:
  // Fails with "Updater does not have any endpoints set." without endpoints.
  static Result<Checker> create(CheckerConfig config);

  using Done = std::function<void(Result<std::optional<Update>>)>;
  // Tries the endpoints in order until one yields a manifest; nothing when the announced
  // version is not newer (or the server answers 204). Runs on the main context that is the
  // thread default now, with a new HTTP client for each request; `done` runs there once.
  void start(Done done) const;
  // The same check run to its end on a main context of its own. Blocks the calling thread: for
  // tests and tools, never for the event loop.
  Result<std::optional<Update>> check() const;

  // The endpoint's address with its placeholders ({{current_version}}, {{target}}, {{arch}},
  // {{bundle_type}}, percent-encoded forms first) replaced, parsed again as a URL.
  Result<url::Url> request_address(const url::Url& endpoint) const;

 private:
  explicit Checker(CheckerConfig config) : config_(std::move(config)) {}
  CheckerConfig config_;
};

// The address of one request to `endpoint`, as Checker::request_address gives it.
Result<url::Url> endpoint_address(const CheckerConfig& config, const url::Url& endpoint);

}  // namespace platform::updater
