// Copyright Tolvaro. A capability: which permissions pages of some windows get, from which origins.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvaro::manifest {

// One entry of a capability's permission list: a reference "service:identifier", optionally with
// scope values that this capability adds to the permission's own.
struct PermissionRef {
  std::string identifier;
  std::optional<std::vector<nlohmann::json>> allow;
  std::optional<std::vector<nlohmann::json>> deny;
  bool operator==(const PermissionRef&) const = default;
};

struct CapabilitySpec {
  std::string identifier;
  std::string description;
  bool local = true;                      // pages served from the local origin
  std::vector<std::string> remote_urls;   // URL pattern texts of remote pages
  std::vector<std::string> windows;       // label patterns of the calling window
  std::vector<std::string> webviews;      // label patterns of the calling web view
  std::vector<PermissionRef> permissions;
  std::vector<std::string> app_commands;  // the program's own commands, granted by name
  std::optional<std::vector<std::string>> platforms;
  bool operator==(const CapabilitySpec&) const = default;
};

}  // namespace tolvaro::manifest
