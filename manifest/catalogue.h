// Copyright Tolvaro. The services' permission catalogue: which permissions exist for which commands.
//
// The catalogue is the vocabulary the grants were resolved from when the program was built; the
// access decision itself reads only the permission table.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvaro::manifest {

// One named permission of a service. An absent optional list and an empty one are different.
struct PermissionDef {
  std::optional<uint64_t> definition_version;  // never 0 when present
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
  std::optional<std::vector<std::string>> platforms;
  bool operator==(const PermissionDef&) const = default;
};

// A named group of permissions. A member is an identifier of the same service ("allow-emit") or
// a qualified one of another ("core:app:default").
struct PermissionSetDef {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;  // stored order, not sorted
  bool operator==(const PermissionSetDef&) const = default;
};

struct ServicePermissions {
  std::optional<PermissionSetDef> default_set;
  std::map<std::string, PermissionDef> permissions;
  std::map<std::string, PermissionSetDef> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;
  bool operator==(const ServicePermissions&) const = default;
};

// By service key, in ascending byte order ("core" before "core:app").
using PermissionCatalogue = std::map<std::string, ServicePermissions>;

// The two permissions of one command: "allow-" / "deny-" followed by the command name with every
// "_" turned into "-".
PermissionDef allow_permission(std::string_view command);
PermissionDef deny_permission(std::string_view command);

// Adds the allow and deny permission of each command to the service's permissions.
void add_rule_permissions(ServicePermissions& service, std::initializer_list<std::string_view> commands);

// The table key of a service's command: "plugin:" + the service key without a leading "core:" +
// "|" + the command ("core:app", "version" gives "plugin:app|version").
std::string command_key(std::string_view service, std::string_view command);

// The service name under which a service's commands and global scope stand: its key without a
// leading "core:".
std::string_view service_name(std::string_view service_key);

}  // namespace tolvaro::manifest
