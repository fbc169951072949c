// Copyright Tolvaro. What the build generates from the manifest's data files.
//
// The generator (tools/manifest_gen) writes the definitions; assembly calls them in its own order.
// Nothing here parses text, except where a comment says so.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "manifest/app_manifest.h"
#include "manifest/catalogue.h"
#include "manifest/config.h"
#include "manifest/resolver.h"

namespace tolvaro::manifest::generated {

struct Identity {
  std::string_view product_name;
  std::string_view version;  // text; parsed as a semantic version at assembly
  std::string_view identifier;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
  std::string_view local_scheme;
};

const Identity& identity();
// The application section. Its window addresses are parsed here (parse_fixed_url).
AppSection app_section();
BuildSection build_section();
// The front end's web address when the build section names one instead of a directory.
std::optional<platform::url::Url> front_end_url();
BundleSection bundle_section();
ServiceSettings service_settings();
PermissionCatalogue permission_catalogue();
ResolvedTable resolved_table();
bool checks_own_commands();
// The name of the page's global script object (window.<name>).
std::string_view page_global();

const AssetTable& asset_table();
platform::app::IconImage default_window_icon();
PageApiScripts page_api_scripts();

}  // namespace tolvaro::manifest::generated
