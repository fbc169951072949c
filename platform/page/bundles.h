// Copyright Tolvaro. The page-side script bundles every web view receives at document start.
#pragma once

#include <span>
#include <string_view>

namespace platform::page {

// The bundles in injection order: the core bundle (which defines the global script object and
// the channel call) first, then the seven service bundles: autostart, deep link, global
// shortcut, notification, URL opener, process, updater. Static text, never freed.
std::span<const std::string_view> script_bundles();
}  // namespace platform::page
