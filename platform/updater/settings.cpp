// Copyright Tolvaro. The update service's settings.
#include "platform/updater/settings.h"

#include "platform/base/json.h"

namespace platform::updater {
namespace {

// Turns the service's JSON settings into an UpdaterSettings, or into an error that says what was
// wrong. read_settings reads the flags first, then the key, then the endpoints, and stops at the
// first fault, so a half-filled object never reaches the caller. The https check has to follow
// both the flags and the endpoints, as it depends on them. An empty endpoint list passes here and
// becomes an error when request_endpoints is called.
Error invalid_type(std::string_view key, const nlohmann::json& found, std::string_view expected) {
  return make_error("`" + std::string(key) + "`: invalid type: " + json::describe(found) +
                    ", expected " + std::string(expected));
}

// A flag under either of its two spellings; false when absent.
Result<bool> read_flag(const nlohmann::json& value, std::string_view camel, std::string_view kebab) {
  auto a = value.find(camel);
  auto b = value.find(kebab);
  // Both spellings together are refused even when their values agree, so neither has to take
  // precedence.
  if (a != value.end() && b != value.end()) {
    return make_error("duplicate field `" + std::string(camel) + "` (also given as `" +
                      std::string(kebab) + "`)");
  }
  // When neither spelling is present, b is already end(), so the one comparison below covers that
  // case.
  auto it = a != value.end() ? a : b;
  if (it == value.end()) return false;
  // it.key() puts the spelling that was actually used into the message.
  if (!it->is_boolean()) return invalid_type(it.key(), *it, "a boolean");
  return it->get<bool>();
}

Result<std::vector<url::Url>> read_endpoints(const nlohmann::json& value) {
  std::vector<url::Url> out;
  auto it = value.find("endpoints");
  if (it == value.end()) return out;
  if (!it->is_array()) return invalid_type("endpoints", *it, "a sequence of URLs");
  for (const auto& item : *it) {
    if (!item.is_string()) return invalid_type("endpoints", item, "a URL string");
    // One bad address fails the whole list, and the ones parsed before it are dropped.
    auto url = url::parse(item.get<std::string>());
    if (!url) {
      return make_error("`endpoints`: invalid URL `" + item.get<std::string>() +
                        "`: " + url.message());
    }
    out.push_back(std::move(url).value());
  }
  return out;
}

}  // namespace

Result<std::vector<url::Url>> UpdaterSettings::request_endpoints() const {
  if (endpoints.empty()) return make_error(std::string(kNoEndpointsText));
  return endpoints;
}

Result<UpdaterSettings> read_settings(const nlohmann::json& value) {
  if (!value.is_object()) {
    return make_error("invalid type: " + json::describe(value) + ", expected a map");
  }
  UpdaterSettings settings;
  struct FlagSpec {
    std::string_view camel, kebab;
    bool UpdaterSettings::*field;
  };
  // Pairs the two spellings with the field they set, through a pointer to member, so that one loop
  // reads the flags. A new flag needs a row here as well as its field.
  const FlagSpec flags[] = {
      {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol",
       &UpdaterSettings::dangerous_insecure_transport_protocol},
      {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs",
       &UpdaterSettings::dangerous_accept_invalid_certs},
      {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
       &UpdaterSettings::dangerous_accept_invalid_hostnames},
  };
  for (const auto& flag : flags) {
    auto set = read_flag(value, flag.camel, flag.kebab);
    if (!set) return set.error();
    settings.*flag.field = set.value();
  }
  auto pubkey = value.find("pubkey");
  if (pubkey == value.end()) return make_error("missing field `pubkey`");
  if (!pubkey->is_string()) return invalid_type("pubkey", *pubkey, "a string");
  settings.pubkey = pubkey->get<std::string>();
  // Stored as it is, with no check of its type or contents.
  if (auto windows = value.find("windows"); windows != value.end()) settings.windows = *windows;
  auto endpoints = read_endpoints(value);
  if (!endpoints) return endpoints.error();
  settings.endpoints = std::move(endpoints).value();
  if (!settings.dangerous_insecure_transport_protocol) {
    for (const auto& endpoint : settings.endpoints) {
      if (endpoint.scheme != "https") return make_error(std::string(kInsecureEndpointText));
    }
  }
  return settings;
}

}  // namespace platform::updater
