// Copyright Tolvaro. Where a window first opens, and its focus once it is on the screen.
//
// A window opens at the size it asks for, made to fit the work area of the monitor it opens on
// (never below its minimum size): a window larger than the screen would hide its own title bar
// and frame. The frame around it is known only once the window manager has taken the window,
// so the first map corrects the size and, for a centred window, puts the frame in the middle of
// the work area.
#define G_LOG_DOMAIN "platform-window"

#include <algorithm>

#include "platform/window/monitors.h"
#include "platform/window/window_impl.h"

namespace platform::window {
namespace {

int fit(int size, int room, std::optional<double> minimum) {
  return std::max(std::min(size, room), int(minimum.value_or(1)));
}

// The monitor a new window goes to: the one at its position, or, without one, the pointer's,
// where the window manager puts a window that it places itself.
GdkMonitor* opening_monitor(GtkWindow* win, const WindowOptions& o) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(win));
  if (o.x && o.y) {
    if (GdkMonitor* monitor = monitor_containing(display, int(*o.x), int(*o.y))) return monitor;
  }
  return monitor_at_pointer(display);
}

bool maximized_or_fullscreen(GdkWindow* window) {
  return gdk_window_get_state(window) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN);
}

}  // namespace

// GTK's own centring takes the monitor at the desktop's origin, whatever the pointer's is; the
// window is centred here instead, first by its content and, once mapped, by its frame.
void WindowImpl::place_before_map() {
  GtkWindow* win = gtk_window();
  const WindowOptions& o = options_;
  GdkMonitor* monitor = opening_monitor(win, o);
  int width = int(o.width), height = int(o.height);
  GdkRectangle area = {0, 0, width, height};
  if (monitor) {
    gdk_monitor_get_workarea(monitor, &area);
    width = fit(width, area.width, o.min_width);
    height = fit(height, area.height, o.min_height);
  }
  gtk_window_set_default_size(win, width, height);
  if (o.x && o.y) {
    gtk_window_move(win, int(*o.x), int(*o.y));
  } else if (o.center && monitor) {
    gtk_window_move(win, std::max(area.x, area.x + (area.width - width) / 2),
                    std::max(area.y, area.y + (area.height - height) / 2));
  }
}

void WindowImpl::on_first_map() {
  if (std::exchange(mapped_once_, true)) return;
  GdkWindow* gdk = gtk_widget_get_window(window_.get());
  GdkDisplay* display = gtk_widget_get_display(window_.get());
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  if (monitor && !maximized_or_fullscreen(gdk)) {
    GdkRectangle area, frame;
    gdk_monitor_get_workarea(monitor, &area);
    gdk_window_get_frame_extents(gdk, &frame);
    int width = gdk_window_get_width(gdk), height = gdk_window_get_height(gdk);
    int frame_x = frame.width - width, frame_y = frame.height - height;
    int fitted_width = fit(width, area.width - frame_x, options_.min_width);
    int fitted_height = fit(height, area.height - frame_y, options_.min_height);
    if (fitted_width != width || fitted_height != height) {
      gtk_window_resize(gtk_window(), fitted_width, fitted_height);
    }
    if (options_.center && !(options_.x && options_.y)) {
      // GTK centres the content; the frame goes in the middle. The move is the window's own
      // (as the window manager's would be), so the window keeps its placement hints.
      int x = std::max(area.x, area.x + (area.width - fitted_width - frame_x) / 2);
      int y = std::max(area.y, area.y + (area.height - fitted_height - frame_y) / 2);
      if (x != frame.x || y != frame.y) gdk_window_move(gdk, x, y);
    }
  }
  // A window manager that gives a new window no focus of its own accord (openbox, for one
  // that skips the taskbar) is asked again now that the window is on the screen.
  if (options_.focus && options_.focusable) {
    gtk_window_present(gtk_window());
    gtk_widget_grab_focus(webview_.get());
  }
}

}  // namespace platform::window
