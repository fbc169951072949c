// Copyright Tolvaro. The deep-link service's settings: the URL schemes the program answers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"
#include "platform/base/url.h"

namespace platform::deeplink {

// One desktop registration. On Linux only the schemes have an effect.
struct Protocol {
  std::vector<std::string> schemes;  // without "://"
  std::vector<std::string> domains;
  std::optional<std::string> name;
  std::optional<std::string> role;
};

struct DeepLinkSettings {
  std::vector<Protocol> desktop;
  std::optional<nlohmann::json> mobile;  // associated domains of mobile platforms; kept, unused

  // Every protocol's schemes, joined in order.
  std::vector<std::string> schemes() const;
  // Whether the URL's scheme is one of the schemes (exact, case-sensitive).
  bool belongs(const url::Url& url) const;
};

// Reads the service's settings value. JSON null (no settings) gives no schemes. "desktop" is one
// protocol object or an array of them; a protocol object allows only the keys "schemes",
// "domains", "name" and "role".
Result<DeepLinkSettings> read_settings(const nlohmann::json& value);

}  // namespace platform::deeplink
