// Copyright Tolvaro. What the application builder takes from the program's manifest.
//
// The platform layer cannot see the program's manifest type; the manifest layer hands the
// builder this description instead (see `AppBuilder::build`).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/access/authority.h"
#include "platform/app/window_options.h"
#include "platform/base/assets.h"
#include "platform/base/semver.h"

namespace platform::app {

// RGBA pixels, 4 bytes per pixel, rows top to bottom. The bytes are static and never freed.
struct IconImage {
  const uint8_t* rgba = nullptr;
  size_t size = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct AppDescription {
  std::string identifier;    // reverse-domain application identifier
  std::string product_name;  // display name
  semver::Version version;
  std::vector<window::WindowOptions> windows;              // created on the loop's first turn
  std::map<std::string, nlohmann::json> service_settings;  // by service key
  std::shared_ptr<const assets::AssetProvider> assets;
  std::optional<IconImage> default_window_icon;
  std::vector<std::string_view> page_scripts;  // injected at document start, top frame, in order
  std::shared_ptr<const access::Authority> authority;
  std::string local_scheme;      // scheme of the local origin (host "localhost")
  std::string page_global_name;  // the page's global script object, e.g. window.<name>
  // The kind of package the program was built as ("appimage", "deb", "rpm"), or "" for none.
  std::string bundle_type;
  bool use_identifier_as_gtk_app_id = false;
  // Developer tools in the windows whose options leave `devtools` unset: on in a test build,
  // off in a release.
  bool devtools_by_default = false;
};

}  // namespace platform::app
