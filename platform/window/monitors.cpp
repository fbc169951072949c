// Copyright Tolvaro. The desktop's monitors as the window service reports them.
#define G_LOG_DOMAIN "platform-window"

#include "platform/window/monitors.h"

namespace platform::window {
namespace {

// Finds the desktop's monitors and describes them as JSON for the page. Lookups work in GDK's
// coordinates, and the scale factor is applied when the answer is built: a 1920 by 1080 area at
// scale 2 is reported as 3840 by 2160. The monitors stay the display's own, so the pointers are
// passed on without taking a reference.
Json position(int x, int y, int scale) {
  return Json{{"x", x * scale}, {"y", y * scale}};
}

Json size(int width, int height, int scale) {
  return Json{{"width", width * scale}, {"height", height * scale}};
}

bool holds(const GdkRectangle& area, int x, int y) {
  // The right and bottom edges are excluded, so side-by-side monitors never both claim a point:
  // with x 0 and width 1920, 1919 is inside and 1920 belongs to the neighbour.
  return x >= area.x && y >= area.y && x < area.x + area.width && y < area.y + area.height;
}

}  // namespace

std::vector<GdkMonitor*> monitors_of(GdkDisplay* display) {
  std::vector<GdkMonitor*> out;
  // A null display counts as having no monitors, which also makes monitor_containing() give null
  // for it.
  int count = display ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < count; ++i) {
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) out.push_back(monitor);
  }
  return out;
}

// Not gdk_display_get_monitor_at_point: for a point outside every monitor it gives the nearest.
GdkMonitor* monitor_containing(GdkDisplay* display, int x, int y) {
  for (GdkMonitor* monitor : monitors_of(display)) {
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    if (holds(area, x, y)) return monitor;
  }
  return nullptr;
}

GdkMonitor* monitor_at_pointer(GdkDisplay* display) {
  if (!display) return nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  // A display may have no seat, and a seat no pointer; either way the choice falls to the primary
  // monitor.
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    if (GdkMonitor* monitor = monitor_containing(display, x, y)) return monitor;
  }
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

Json monitor_json(GdkMonitor* monitor) {
  // `monitor` must not be null here; monitor_or_null() is the entry for a monitor that may be
  // missing.
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area, work;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  // A null model has to become a JSON null explicitly, since a string cannot be built from a null
  // pointer.
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"position", position(area.x, area.y, scale)},
              {"size", size(area.width, area.height, scale)},
              {"workArea",
               {{"position", position(work.x, work.y, scale)},
                {"size", size(work.width, work.height, scale)}}},
              {"scaleFactor", scale}};
}

Json monitor_or_null(GdkMonitor* monitor) {
  return monitor ? monitor_json(monitor) : Json(nullptr);
}

}  // namespace platform::window
