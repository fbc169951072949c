// Copyright Tolvaro. The window commands that only read: geometry, state, monitors, theme.
//
// Every answer is read from GTK and GDK at the time of the call, so it follows what the user or
// the window manager did to the window since: a move, a resize, a change of focus or of state.
#define G_LOG_DOMAIN "platform-window"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "platform/window/command_table.h"
#include "platform/window/manager.h"

namespace platform::window {
namespace {

GdkWindowState state_of(const Target& t) {
  GdkWindow* gdk = gdk_window_of(t.window);
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

Answer state_flag(const Target& t, GdkWindowState flag) {
  return Json(bool(state_of(t) & flag));
}

GdkRectangle frame_of(const Target& t) {
  GdkRectangle frame = {0, 0, 0, 0};
  if (GdkWindow* gdk = gdk_window_of(t.window)) gdk_window_get_frame_extents(gdk, &frame);
  return frame;
}

Answer inner_position(const Target& t) {
  if (auto known = positions_known(t.window); !known) return known.error();
  int x = 0, y = 0;
  if (GdkWindow* gdk = gdk_window_of(t.window)) gdk_window_get_origin(gdk, &x, &y);
  return physical_position(x, y, scale_of(t.window));
}

Answer outer_position(const Target& t) {
  if (auto known = positions_known(t.window); !known) return known.error();
  GdkRectangle frame = frame_of(t);
  return physical_position(frame.x, frame.y, scale_of(t.window));
}

// The window's content, the menu bar included, as the last configuration from the X server
// (or the compositor) gave it.
Answer inner_size(const Target& t) {
  GdkWindow* gdk = gdk_window_of(t.window);
  int width = gdk ? gdk_window_get_width(gdk) : 0;
  int height = gdk ? gdk_window_get_height(gdk) : 0;
  return physical_size(width, height, scale_of(t.window));
}

Answer outer_size(const Target& t) {
  GdkRectangle frame = frame_of(t);
  return physical_size(frame.width, frame.height, scale_of(t.window));
}

Answer scale_factor(const Target& t) {
  return Json(scale_of(t.window));
}

GtkWidget* widget_of(const Target& t) {
  return GTK_WIDGET(t.window.gtk_window());
}

Answer is_fullscreen(const Target& t) {
  return state_flag(t, GDK_WINDOW_STATE_FULLSCREEN);
}
Answer is_minimized(const Target& t) {
  return state_flag(t, GDK_WINDOW_STATE_ICONIFIED);
}
Answer is_maximized(const Target& t) {
  return state_flag(t, GDK_WINDOW_STATE_MAXIMIZED);
}
// GDK sets its "above" state when the program asks for it, but does not follow the window
// manager's changes to it; under X the window manager's own record is read instead.
bool kept_above_x11(GdkWindow* gdk) {
  GdkAtom type = GDK_NONE;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(gdk, gdk_atom_intern_static_string("_NET_WM_STATE"),
                        gdk_atom_intern_static_string("ATOM"), 0, 1024, FALSE, &type, &format,
                        &length, &data)) {
    return false;
  }
  GFreePtr<guchar> owned(data);
  const GdkAtom above = gdk_atom_intern_static_string("_NET_WM_STATE_ABOVE");
  const auto* atoms = reinterpret_cast<const GdkAtom*>(data);
  size_t count = size_t(length) / sizeof(GdkAtom);
  return std::find(atoms, atoms + count, above) != atoms + count;
}

Answer is_always_on_top(const Target& t) {
  GdkWindow* gdk = gdk_window_of(t.window);
#ifdef GDK_WINDOWING_X11
  if (gdk && GDK_IS_X11_WINDOW(gdk)) return Json(kept_above_x11(gdk));
#endif
  return state_flag(t, GDK_WINDOW_STATE_ABOVE);
}
Answer is_focused(const Target& t) {
  return Json(bool(gtk_window_is_active(t.window.gtk_window())));
}
Answer is_visible(const Target& t) {
  return Json(bool(gtk_widget_get_visible(widget_of(t))));
}
Answer is_decorated(const Target& t) {
  return Json(bool(gtk_window_get_decorated(t.window.gtk_window())));
}
Answer is_resizable(const Target& t) {
  return Json(bool(gtk_window_get_resizable(t.window.gtk_window())));
}
// GTK 3 has no switch of its own for the maximize and minimize buttons: these answer the
// window's definition (a window that cannot be resized cannot be maximised either).
Answer is_maximizable(const Target& t) {
  return Json(t.window.options().maximizable &&
              bool(gtk_window_get_resizable(t.window.gtk_window())));
}
Answer is_minimizable(const Target& t) {
  return Json(t.window.options().minimizable);
}
Answer is_closable(const Target& t) {
  return Json(bool(gtk_window_get_deletable(t.window.gtk_window())));
}
Answer is_enabled(const Target& t) {
  return Json(bool(gtk_widget_is_sensitive(widget_of(t))));
}

Answer title(const Target& t) {
  const char* text = gtk_window_get_title(t.window.gtk_window());
  return Json(text ? text : "");
}

bool names_dark_variant(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  constexpr std::string_view kSuffix = "-dark";
  return name.size() >= kSuffix.size() &&
         name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// The window's own theme setting wins; otherwise the desktop's GTK settings decide: a dark
// preference, or a theme whose name is a dark variant ("Adwaita-dark").
Answer theme(const Target& t) {
  if (t.window.options().theme) return Json(*t.window.options().theme);
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(gtk_widget_get_settings(widget_of(t)), "gtk-application-prefer-dark-theme",
               &prefer_dark, "gtk-theme-name", &name, nullptr);
  GFreePtr<char> owned(name);
  bool dark = prefer_dark || (name && names_dark_variant(name));
  return Json(dark ? "dark" : "light");
}

GdkDisplay* display_of(const Target& t) {
  return gtk_widget_get_display(widget_of(t));
}

// The monitor that holds the largest part of the window's frame; none when the window is on no
// monitor at all (gdk_display_get_monitor_at_window would give the nearest one then).
Answer current_monitor(const Target& t) {
  GdkRectangle frame = frame_of(t);
  GdkMonitor* best = nullptr;
  long best_area = 0;
  for (GdkMonitor* monitor : monitors_of(display_of(t))) {
    GdkRectangle area, common;
    gdk_monitor_get_geometry(monitor, &area);
    if (!gdk_rectangle_intersect(&frame, &area, &common)) continue;
    long overlap = long(common.width) * common.height;
    if (overlap > best_area) best = monitor, best_area = overlap;
  }
  return monitor_or_null(best);
}

Answer primary_monitor(const Target& t) {
  return monitor_or_null(gdk_display_get_primary_monitor(display_of(t)));
}

Answer available_monitors(const Target& t) {
  Json list = Json::array();
  for (GdkMonitor* monitor : monitors_of(display_of(t))) list.push_back(monitor_json(monitor));
  return list;
}

Answer monitor_from_point(const Target& t) {
  int scale = scale_of(t.window);
  auto unit = read_unit(t.call);
  if (!unit) return unit.error();
  constexpr int kMin = -(1 << 30), kMax = 1 << 30;
  auto x = read_pixels(t.call, "x", *unit, scale, kMin, kMax, "a coordinate");
  if (!x) return x.error();
  auto y = read_pixels(t.call, "y", *unit, scale, kMin, kMax, "a coordinate");
  if (!y) return y.error();
  return monitor_or_null(monitor_containing(display_of(t), *x, *y));
}

Answer cursor_position(const Target& t) {
  GdkSeat* seat = gdk_display_get_default_seat(display_of(t));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return make_error("the desktop has no pointer whose position could be read");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return physical_position(x, y, scale_of(t.window));
}

Answer get_all_windows(const Target& t) {
  Json labels = Json::array();
  for (const auto& label : t.windows.labels()) labels.push_back(label);
  return labels;
}

constexpr std::array kQueries = {
    Command{"available_monitors", available_monitors},
    Command{"current_monitor", current_monitor},
    Command{"cursor_position", cursor_position},
    Command{"get_all_windows", get_all_windows},
    Command{"inner_position", inner_position},
    Command{"inner_size", inner_size},
    Command{"is_always_on_top", is_always_on_top},
    Command{"is_closable", is_closable},
    Command{"is_decorated", is_decorated},
    Command{"is_enabled", is_enabled},
    Command{"is_focused", is_focused},
    Command{"is_fullscreen", is_fullscreen},
    Command{"is_maximizable", is_maximizable},
    Command{"is_maximized", is_maximized},
    Command{"is_minimizable", is_minimizable},
    Command{"is_minimized", is_minimized},
    Command{"is_resizable", is_resizable},
    Command{"is_visible", is_visible},
    Command{"monitor_from_point", monitor_from_point},
    Command{"outer_position", outer_position},
    Command{"outer_size", outer_size},
    Command{"primary_monitor", primary_monitor},
    Command{"scale_factor", scale_factor},
    Command{"theme", theme},
    Command{"title", title},
};

}  // namespace

std::span<const Command> window_queries() {
  return kQueries;
}

}  // namespace platform::window
