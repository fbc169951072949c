// Copyright Tolvaro. Build-time readers of the permission catalogue and capability files.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "manifest/capability.h"
#include "manifest/catalogue.h"
#include "platform/base/result.h"

namespace tolvaro::manifest {

// The catalogue file: service key -> {"commands": [...], "permissions": {...}, "default": [...],
// "sets": {...}, "globalScopeSchema": ...}. Each listed command gets its allow and deny
// permission by the naming rule; "permissions" adds permissions written out in full.
platform::Result<PermissionCatalogue> read_catalogue(const nlohmann::json& value);

platform::Result<CapabilitySpec> read_capability(const nlohmann::json& value);

// Checks that every set member of the catalogue names a permission or set that exists.
platform::Result<void> check_catalogue_references(const PermissionCatalogue& catalogue);

}  // namespace tolvaro::manifest
