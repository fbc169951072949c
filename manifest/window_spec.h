// Copyright Tolvaro. The definition of one window of the manifest.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/base/url.h"

namespace tolvaro::manifest {

// The address a window opens first, in one of three forms.
struct WindowAddress {
  enum class Kind { External, LocalPath, Custom };
  Kind kind = Kind::LocalPath;
  platform::url::Url url;                // External (http or https) and Custom (any other scheme)
  std::string local_path = "index.html";  // LocalPath: a page among the embedded assets

  static WindowAddress local(std::string path);
  // A parsed URL: External when its scheme is exactly "http" or "https", Custom otherwise.
  static WindowAddress parsed(platform::url::Url url);
  bool operator==(const WindowAddress&) const = default;
};

// Classifies an address text of the configuration: a text that parses as a URL is an external or
// custom-scheme address by its scheme; any other text is a local page path.
WindowAddress classify_window_address(std::string_view text);

struct OverflowMargin {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const OverflowMargin&) const = default;
};
// Keep the window inside the work area: a flag, or a margin to keep free.
using PreventOverflow = std::variant<bool, OverflowMargin>;

struct LogicalPosition {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const LogicalPosition&) const = default;
};

struct Color {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t alpha = 255;
  bool operator==(const Color&) const = default;
};

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

// The title a window gets when its record names none.
inline constexpr std::string_view kPlaceholderTitle = "Untitled window";

// One window definition. Field order and defaults are those of the configuration keys; a key the
// configuration leaves out keeps the default written here. Sizes and positions are logical pixels.
struct WindowSpec {
  std::string label = "main";
  bool create = true;
  WindowAddress url;
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800.0;
  double height = 600.0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = std::string(kPlaceholderTitle);
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;  // none: follow the desktop
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<nlohmann::json> window_effects;  // kept as written; no effect on Linux
  bool incognito = false;
  std::optional<std::string> parent;  // a window label
  std::optional<platform::url::Url> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Color> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;

  bool operator==(const WindowSpec&) const = default;
};

}  // namespace tolvaro::manifest
