// Copyright Tolvaro. The update service's settings: where to look for updates, and the key that
// verifies them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"
#include "platform/base/url.h"

namespace platform::updater {

inline constexpr std::string_view kInsecureEndpointText =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kNoEndpointsText = "Updater does not have any endpoints set.";

struct UpdaterSettings {
  // Parsed endpoints. A text may hold the placeholders {{current_version}}, {{target}}, {{arch}}
  // and {{bundle_type}}, which the service replaces before each request.
  std::vector<url::Url> endpoints;
  std::string pubkey;  // a minisign public key file as standard base64
  std::optional<nlohmann::json> windows;  // installer settings for Windows; no effect here
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;

  // The endpoints for one request; fails with kNoEndpointsText when there are none.
  Result<std::vector<url::Url>> request_endpoints() const;
};

// Reads the service's settings value. "pubkey" is required; "endpoints" defaults to none; each
// flag may be spelt in camel case or with hyphens, but not both; every endpoint must be https
// unless insecure transport is allowed. Other keys are ignored.
Result<UpdaterSettings> read_settings(const nlohmann::json& value);

}  // namespace platform::updater
