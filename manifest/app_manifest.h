// Copyright Tolvaro. The application manifest: everything the program fixes about itself.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/assets.h"
#include "manifest/authority.h"
#include "manifest/config.h"
#include "manifest/panic.h"
#include "platform/app/description.h"
#include "platform/base/result.h"
#include "platform/base/url.h"

namespace tolvaro::manifest {

// One page-side script bundle, injected at document start.
struct PageApiScript {
  std::string_view bundle;  // "core", "autostart", ...
  std::string_view text;
};
using PageApiScripts = std::span<const PageApiScript>;

enum class PagePattern { Direct, Isolation };

struct AppManifest {
  ManifestConfig config;
  std::unique_ptr<platform::assets::AssetProvider> assets;
  std::optional<platform::app::IconImage> default_window_icon;
  std::optional<std::vector<uint8_t>> app_icon;
  std::optional<platform::app::IconImage> tray_image;
  AppIdentity identity;
  std::string page_global;  // the page's global script object: window.<page_global>
  PagePattern pattern = PagePattern::Direct;
  std::unique_ptr<PermissionAuthority> authority;
  std::optional<PageApiScripts> page_api_scripts;
  std::string local_scheme;  // the local origin is local_scheme + "://localhost"

  std::string local_origin() const { return local_scheme + "://localhost"; }
};

// Equal content: configuration, identity, icons, scripts, schemes, and the authority's catalogue,
// table and local rules. The asset providers compare by their tables.
bool operator==(const AppManifest& a, const AppManifest& b);

// The static asset table that the program's start-up passes to build_app_manifest.
const AssetTable& embedded_asset_table();

// Assembles the manifest from the compiled-in data. Throws ManifestPanic when a fixed text does
// not parse (the main window's address, the version, a label or remote pattern).
AppManifest build_app_manifest(const AssetTable& assets);

// What the application builder takes: the windows as window options, the settings, the assets,
// the icon, the page scripts and the authority.
platform::app::AppDescription describe(AppManifest&& manifest);

// The window options of a window definition.
platform::window::WindowOptions window_options(const WindowSpec& spec);

}  // namespace tolvaro::manifest
