// Copyright Tolvaro. Window addresses.
#include "manifest/window_spec.h"

namespace tolvaro::manifest {

// Sorts a window address into its three forms: the text goes to the URL parser first, and what
// fails to parse becomes a local page path.
WindowAddress WindowAddress::local(std::string path) {
  WindowAddress address;
  address.kind = Kind::LocalPath;
  address.local_path = std::move(path);
  return address;
}

WindowAddress WindowAddress::parsed(platform::url::Url url) {
  WindowAddress address;
  // The scheme is read before `url` is moved from on the next line.
  address.kind = (url.scheme == "http" || url.scheme == "https") ? Kind::External : Kind::Custom;
  address.url = std::move(url);
  // Removes the default `index.html`, which would otherwise stay beside the URL and count in
  // comparisons.
  address.local_path.clear();
  return address;
}

WindowAddress classify_window_address(std::string_view text) {
  auto url = platform::url::parse(text);
  if (!url) return WindowAddress::local(std::string(text));
  return WindowAddress::parsed(std::move(url).value());
}

}  // namespace tolvaro::manifest
