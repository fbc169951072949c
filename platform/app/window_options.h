// Copyright Tolvaro. How a window is to be made: the options the window service honours.
//
// They stand below the window service, beside the application's description, which lists the
// windows that the application makes at its start.
#pragma once

#include <optional>
#include <string>

#include "platform/base/url.h"

namespace platform::window {

// The address a window's web view loads first.
struct WindowUrl {
  enum class Kind { External, LocalPath, Custom };
  Kind kind = Kind::LocalPath;
  url::Url url;            // External and Custom
  std::string local_path;  // LocalPath: a page among the embedded assets ("index.html")
};

struct WindowOptions {
  std::string label;
  WindowUrl url;
  std::string title;
  double width = 800.0;
  double height = 600.0;
  std::optional<double> x, y;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool visible_on_all_workspaces = false;
  bool transparent = false;
  std::optional<std::string> user_agent;
  std::optional<std::string> theme;  // "light" or "dark"; none follows the desktop
  bool zoom_hotkeys = false;
  // Whether the page's developer tools (the web inspector) can be opened; none takes the
  // application's default (see AppDescription::devtools_by_default).
  std::optional<bool> devtools;
};

}  // namespace platform::window
