// Copyright Tolvaro. Shared helpers of the manifest tests.
#pragma once

#include <string>

#include "manifest/app_manifest.h"
#include "platform/base/url.h"

namespace tolvaro::manifest::testing {

// The program's manifest, assembled once for the tests that only read it.
inline const AppManifest& program_manifest() {
  static const AppManifest kManifest = build_app_manifest(embedded_asset_table());
  return kManifest;
}

// The hosted application's origin as this build configured it (no trailing "/").
inline std::string hosted_origin() {
  return program_manifest().config.app.windows.front().url.url.origin();
}

inline platform::url::Url url(const std::string& text) { return platform::url::parse(text).value(); }

}  // namespace tolvaro::manifest::testing
