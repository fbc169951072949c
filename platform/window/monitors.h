// Copyright Tolvaro. The desktop's monitors as the window service reports them.
#pragma once

#include <vector>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

namespace platform::window {

// Answers keep their members in the order written.
using Json = nlohmann::ordered_json;

// Every monitor of the display, in the display's order. The display owns them (main thread).
std::vector<GdkMonitor*> monitors_of(GdkDisplay* display);
// The monitor whose area holds the point (GDK coordinates), or null when none does.
GdkMonitor* monitor_containing(GdkDisplay* display, int x, int y);
// The monitor under the pointer, else the primary one, else the first; null without monitors.
GdkMonitor* monitor_at_pointer(GdkDisplay* display);
// {name, position: {x, y}, size: {width, height}, workArea: {position, size}, scaleFactor}, in
// physical pixels; `name` is what the desktop calls the monitor (under X the RandR output's
// name), or null.
Json monitor_json(GdkMonitor* monitor);
// A monitor, or null for none.
Json monitor_or_null(GdkMonitor* monitor);

}  // namespace platform::window
