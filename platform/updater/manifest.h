// Copyright Tolvaro. The update manifest: the JSON document an update server publishes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"
#include "platform/base/semver.h"
#include "platform/base/url.h"

namespace platform::updater {

// A download for one platform; record name "PlatformEntry" in error texts.
struct PlatformEntry {
  url::Url url;
  std::string signature;
};

// The manifest as read; record name "UpdateManifest" in error texts.
struct UpdateManifest {
  semver::Version version;  // "version" (alias "name"), leading "v"s dropped
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339, checked, kept as given
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<url::Url> url;  // used only without "platforms"
  std::optional<std::string> signature;
};

// Reads a manifest: an object (keys examined in ascending byte order; unknown ones ignored) or
// an array of exactly six elements (version, notes, pub_date, platforms, url, signature).
// Every platform entry must be valid; without "platforms" the top-level "url" and "signature"
// are required. The error is the first fault met, in the texts of a strict record reader:
// "missing field `version`", "duplicate field `version`", "invalid type: ..., expected ...",
// "invalid length ...", the version, date and URL parsers' messages.
Result<UpdateManifest> read_manifest(const nlohmann::json& document);

// The candidate platform keys: "linux-x86_64-<bundle type>" then "linux-x86_64"; only
// "linux-x86_64" when the bundle type is none of "appimage", "deb" and "rpm".
std::vector<std::string> platform_keys(std::string_view bundle_type);

// The entry of the first candidate key (or the top-level one without "platforms"); else
// "None of the fallback platforms `["a", "b"]` were found in the response `platforms` object".
Result<PlatformEntry> select_platform(const UpdateManifest& manifest,
                                      const std::vector<std::string>& keys);

}  // namespace platform::updater
