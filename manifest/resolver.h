// Copyright Tolvaro. Resolving capabilities against the catalogue into grant groups and scopes.
//
// The build runs the resolver and compiles its result into the program; the program builds its
// permission table from that result without resolving anything again.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "manifest/capability.h"
#include "manifest/catalogue.h"
#include "platform/access/authority.h"
#include "platform/base/result.h"

namespace tolvaro::manifest {

using ScopeId = uint64_t;
using platform::access::ScopeValues;

// Where one capability's grants come from: its origins and labels.
struct GrantContext {
  bool local = false;
  std::vector<std::string> remote_urls;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool operator==(const GrantContext&) const = default;
};

// One granting of a command to a capability's context: it becomes one grant per origin of the
// context, the local origin first.
struct GroupRef {
  uint32_t context = 0;
  std::optional<ScopeId> scope;
  bool operator==(const GroupRef&) const = default;
};

struct ResolvedTable {
  std::vector<GrantContext> contexts;  // one per capability, in resolution order
  std::map<std::string, std::vector<GroupRef>> grants;
  std::map<std::string, std::vector<GroupRef>> denials;
  std::map<ScopeId, ScopeValues> scopes_by_id;
  std::map<std::string, ScopeValues> scopes_by_service;
  bool operator==(const ResolvedTable&) const = default;
};

// Resolves the capabilities in order: for each, its permission references in order, each set
// expanded recursively in member order, then its own commands. A permission with commands adds a
// group under each command's key (its scope values, if any, become a command scope of those
// groups); a permission without commands adds its scope values to its service's global scope.
// Fails on a reference that does not resolve, a set that contains itself, or an origin-less
// capability.
platform::Result<ResolvedTable> resolve_capabilities(
    const PermissionCatalogue& catalogue, const std::vector<CapabilitySpec>& capabilities);

}  // namespace tolvaro::manifest
