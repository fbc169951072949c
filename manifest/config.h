// Copyright Tolvaro. The configuration the program carries about itself, and its identity.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "manifest/capability.h"
#include "manifest/window_spec.h"
#include "platform/base/semver.h"

namespace tolvaro::manifest {

// A tray icon defined by configuration (this program installs its own and defines none).
struct TraySetting {
  std::string icon_path;
  std::optional<std::string> id;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  bool menu_on_left_click = true;
  bool operator==(const TraySetting&) const = default;
};

// A content-security policy: one policy text, or sources by directive name.
using CspPolicy = std::variant<std::string, std::map<std::string, std::vector<std::string>>>;
// The switch that stops the platform adjusting served assets' policies: all of it, or by directive.
using CspModification = std::variant<bool, std::vector<std::string>>;

struct AssetScopePatterns {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  std::optional<bool> require_literal_leading_dot;
  bool operator==(const AssetScopePatterns&) const = default;
};
// Allowed paths as a plain list, or as allow and deny lists.
using AssetScope = std::variant<std::vector<std::string>, AssetScopePatterns>;

struct AssetProtocol {
  AssetScope scope;
  bool enable = false;
  bool operator==(const AssetProtocol&) const = default;
};

// How pages reach the command channel: directly, or through an isolation frame.
struct IsolationPattern {
  bool isolated = false;
  std::string dir;  // isolated: the directory of the isolation page
  bool operator==(const IsolationPattern&) const = default;
};

// A capability of the security section: written out in full, or referenced by identifier.
using CapabilityEntry = std::variant<std::string, CapabilitySpec>;

struct SecuritySection {
  std::optional<CspPolicy> csp;
  std::optional<CspPolicy> dev_csp;
  bool freeze_prototype = false;
  CspModification csp_modification_disabled = false;
  AssetProtocol asset_protocol;
  IsolationPattern isolation_pattern;
  std::vector<CapabilityEntry> capability_refs;
  std::optional<std::map<std::string, std::string>> extra_headers;
  bool operator==(const SecuritySection&) const = default;
};

struct AppSection {
  std::vector<WindowSpec> windows;
  SecuritySection security;
  std::optional<TraySetting> tray_setting;
  bool mac_private_api = false;
  bool page_global_api = false;
  bool gtk_app_id_from_identifier = false;
  bool operator==(const AppSection&) const = default;
};

struct BuildSection {
  std::optional<std::string> front_end_dir;  // a directory (relative to the manifest) or a URL
  std::optional<std::string> dev_url;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<std::vector<std::string>> features;
  bool remove_unused_commands = false;
  std::vector<std::string> additional_watch_folders;
  bool operator==(const BuildSection&) const = default;
};

// Packaging settings per format. None is set by the program; the defaults are the packager's.
struct DebPackaging {
  std::optional<std::vector<std::string>> depends;
  std::optional<std::string> section;
  std::optional<std::string> priority;
  std::map<std::string, std::string> files;
  bool operator==(const DebPackaging&) const = default;
};
struct RpmPackaging {
  std::optional<std::vector<std::string>> depends;
  std::string release = "1";
  uint32_t epoch = 0;
  bool operator==(const RpmPackaging&) const = default;
};
struct AppImagePackaging {
  bool bundle_media_framework = false;
  bool operator==(const AppImagePackaging&) const = default;
};
struct WindowsPackaging {
  std::optional<std::string> certificate_thumbprint;
  std::optional<std::string> digest_algorithm;
  bool allow_downgrades = true;
  bool operator==(const WindowsPackaging&) const = default;
};
struct MacosPackaging {
  std::string minimum_system_version = "10.13";
  bool operator==(const MacosPackaging&) const = default;
};
struct IosPackaging {
  std::string minimum_system_version = "14.0";
  bool operator==(const IosPackaging&) const = default;
};

struct BundleSection {
  bool active = false;
  std::string targets = "all";
  bool create_updater_artifacts = false;
  std::vector<std::string> bundle_icons;
  std::optional<std::string> publisher;
  std::optional<std::string> homepage;
  std::optional<std::string> copyright;
  std::optional<std::string> license;
  std::optional<std::string> category;
  std::optional<std::string> short_description;
  std::optional<std::string> long_description;
  std::optional<std::vector<std::string>> resources;
  std::optional<nlohmann::json> file_associations;
  std::optional<std::vector<std::string>> external_bin;
  DebPackaging deb;
  RpmPackaging rpm;
  AppImagePackaging appimage;
  WindowsPackaging windows;
  MacosPackaging macos;
  IosPackaging ios;
  bool operator==(const BundleSection&) const = default;
};

// Settings of the desktop services, each under the service's key, as JSON values.
using ServiceSettings = std::map<std::string, nlohmann::json>;

struct ManifestConfig {
  std::optional<std::string> schema;
  std::optional<std::string> product_name;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> version;
  std::string identifier;
  AppSection app;
  BuildSection build;
  BundleSection bundle;
  ServiceSettings services;
  bool operator==(const ManifestConfig&) const = default;
};

struct AppIdentity {
  std::string product_name;
  platform::semver::Version version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
  bool operator==(const AppIdentity&) const = default;
};

}  // namespace tolvaro::manifest
