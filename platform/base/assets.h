// Copyright Tolvaro. Finding embedded assets: asset keys and the local scheme's fallbacks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/url.h"
#include "platform/base/utf8.h"

namespace platform::assets {

// A read-only table of embedded files served at the local origin.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // The asset's bytes, decompressed afresh on each call; nothing when absent or undecodable.
  virtual std::optional<std::vector<uint8_t>> get(std::string_view key) const = 0;
  // Content-security hashes for a page: the page's own list followed by the global list.
  virtual std::vector<std::string> csp_hashes(std::string_view key) const = 0;
};

// The asset key of a path: absolute (a "/" in front when it does not begin at the root), and
// UTF-8 with every ill-formed sequence replaced by U+FFFD.
inline std::string asset_key(std::string_view path) {
  std::string key;
  key.reserve(path.size() + 1);
  if (path.empty() || path.front() != '/') key += '/';
  for (size_t pos = 0; pos < path.size();) {
    if (auto decoded = utf8::decode(path, pos)) {
      key.append(path.substr(pos, decoded->length));
      pos += decoded->length;
    } else {
      utf8::append(key, U'\uFFFD');
      ++pos;
    }
  }
  return key;
}

struct FoundAsset {
  std::string key;
  std::vector<uint8_t> bytes;
};

// The local scheme's look-up for a request path (as it stands in the URL): percent-decoded, a
// leading "/" removed, then tried as it is ("" meaning "index.html"), with ".html" appended, with
// "/index.html" appended, and last "index.html" itself.
inline std::optional<FoundAsset> find_local_asset(const AssetProvider& assets,
                                                  std::string_view request_path) {
  std::string path = url::percent_decode(request_path);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  const std::string candidates[] = {path.empty() ? std::string("index.html") : path, path + ".html",
                                    path + "/index.html", "index.html"};
  for (const auto& candidate : candidates) {
    std::string key = asset_key(candidate);
    if (auto bytes = assets.get(key)) return FoundAsset{std::move(key), std::move(*bytes)};
  }
  return std::nullopt;
}

}  // namespace platform::assets
