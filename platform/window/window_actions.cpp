// Copyright Tolvaro. The window commands that change a window.
//
// Each asks GTK, and through it the window manager, for the change and answers once the request
// is made; one that this desktop cannot carry out is refused with a text that says why, never
// answered as done.
#define G_LOG_DOMAIN "platform-window"

#include <algorithm>
#include <array>
#include <string>

#include "platform/base/args.h"
#include "platform/window/command_table.h"
#include "platform/window/manager.h"

namespace platform::window {
namespace {

// X11 keeps coordinates and sizes in 16 bits.
constexpr int kMaxPixels = 32767;

Answer done(Result<void> result) {
  if (!result) return result.error();
  return Json(nullptr);
}

std::string quoted(const Target& t) {
  return "window `" + t.window.label() + "`";
}

// The window manager keeps a maximised or full-screen window where it is.
Result<void> movable(const Target& t, const char* what) {
  GdkWindow* gdk = gdk_window_of(t.window);
  GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  if (state & GDK_WINDOW_STATE_FULLSCREEN) {
    return make_error(quoted(t) + " is full screen: it cannot be " + what);
  }
  if (state & GDK_WINDOW_STATE_MAXIMIZED) {
    return make_error(quoted(t) + " is maximised: unmaximise it before it is " + what);
  }
  return {};
}

Result<void> maximizable(const Target& t) {
  if (t.window.options().maximizable && gtk_window_get_resizable(t.window.gtk_window())) return {};
  return make_error(quoted(t) + " cannot be maximised");
}

Answer maximize(const Target& t) {
  if (auto ok = maximizable(t); !ok) return ok.error();
  gtk_window_maximize(t.window.gtk_window());
  return Json(nullptr);
}

Answer unmaximize(const Target& t) {
  gtk_window_unmaximize(t.window.gtk_window());
  return Json(nullptr);
}

Answer internal_toggle_maximize(const Target& t) {
  GdkWindow* gdk = gdk_window_of(t.window);
  if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_MAXIMIZED)) return unmaximize(t);
  return maximize(t);
}

Answer minimize(const Target& t) {
  if (!t.window.options().minimizable) return make_error(quoted(t) + " cannot be minimised");
  gtk_window_iconify(t.window.gtk_window());
  return Json(nullptr);
}

Answer unminimize(const Target& t) {
  return done(t.window.unminimize());
}
Answer show(const Target& t) {
  return done(t.window.show());
}
Answer hide(const Target& t) {
  return done(t.window.hide());
}
Answer set_focus(const Target& t) {
  return done(t.window.set_focus());
}
Answer close(const Target& t) {
  return done(t.window.close());
}

// The monitor the window is on (where its centre is, else the pointer's) and its work area.
GdkRectangle work_area_for(const Target& t, const GdkRectangle& frame) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(t.window.gtk_window()));
  GdkMonitor* monitor =
      monitor_containing(display, frame.x + frame.width / 2, frame.y + frame.height / 2);
  if (!monitor) monitor = monitor_at_pointer(display);
  GdkRectangle area = frame;
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// The frame in the middle of the work area of the monitor the window is on. A frame larger than
// the work area keeps its top left corner in it, so its title bar stays in reach.
Answer center(const Target& t) {
  if (auto known = positions_known(t.window); !known) return known.error();
  if (auto ok = movable(t, "centred"); !ok) return ok.error();
  GdkWindow* gdk = gdk_window_of(t.window);
  GdkRectangle frame = {0, 0, 0, 0};
  if (gdk) gdk_window_get_frame_extents(gdk, &frame);
  GdkRectangle area = work_area_for(t, frame);
  int x = std::max(area.x, area.x + (area.width - frame.width) / 2);
  int y = std::max(area.y, area.y + (area.height - frame.height) / 2);
  gtk_window_move(t.window.gtk_window(), x, y);
  return Json(nullptr);
}

// The frame's top left corner, where outer_position reads it.
Answer set_position(const Target& t) {
  int scale = scale_of(t.window);
  auto unit = read_unit(t.call);
  if (!unit) return unit.error();
  auto x = read_pixels(t.call, "x", *unit, scale, -kMaxPixels - 1, kMaxPixels, "a coordinate");
  if (!x) return x.error();
  auto y = read_pixels(t.call, "y", *unit, scale, -kMaxPixels - 1, kMaxPixels, "a coordinate");
  if (!y) return y.error();
  if (auto known = positions_known(t.window); !known) return known.error();
  if (auto ok = movable(t, "moved"); !ok) return ok.error();
  gtk_window_move(t.window.gtk_window(), *x, *y);
  return Json(nullptr);
}

// The size of the window's content, menu bar included, where inner_size reads it. A size
// outside the window's limits is refused rather than silently clamped.
Result<void> within_limits(const Target& t, int width, int height) {
  const WindowOptions& o = t.window.options();
  int scale = scale_of(t.window);
  auto size_text = [scale](double w, double h) {
    return std::to_string(int(w) * scale) + "x" + std::to_string(int(h) * scale) +
           " physical pixels";
  };
  double min_width = o.min_width.value_or(1), min_height = o.min_height.value_or(1);
  if (width < min_width || height < min_height) {
    return make_error(quoted(t) + " cannot be smaller than its minimum size, " +
                      size_text(min_width, min_height));
  }
  double max_width = o.max_width.value_or(kMaxPixels);
  double max_height = o.max_height.value_or(kMaxPixels);
  if (width > max_width || height > max_height) {
    return make_error(quoted(t) + " cannot be larger than its maximum size, " +
                      size_text(max_width, max_height));
  }
  return {};
}

Answer set_size(const Target& t) {
  int scale = scale_of(t.window);
  auto unit = read_unit(t.call);
  if (!unit) return unit.error();
  auto width = read_pixels(t.call, "width", *unit, scale, 1, kMaxPixels, "a width");
  if (!width) return width.error();
  auto height = read_pixels(t.call, "height", *unit, scale, 1, kMaxPixels, "a height");
  if (!height) return height.error();
  if (auto ok = within_limits(t, *width, *height); !ok) return ok.error();
  if (auto ok = movable(t, "resized"); !ok) return ok.error();
  gtk_window_resize(t.window.gtk_window(), *width, *height);
  return Json(nullptr);
}

Answer set_title(const Target& t) {
  auto title = args::read_string(t.call.command, "title", t.call.payload);
  if (!title) return title.error();
  if (title->find('\0') != std::string::npos) {
    return args::wrap_arg_error(t.call.command, "title",
                                "a window title cannot hold the character U+0000");
  }
  gtk_window_set_title(t.window.gtk_window(), title->c_str());
  return Json(nullptr);
}

// The launcher shows a count; 0 and null take the badge away.
Answer set_badge_count(const Target& t) {
  auto count = read_count(t.call, "count");
  if (!count) return count.error();
  std::optional<int64_t> shown = *count && **count > 0 ? *count : std::nullopt;
  return done(set_launcher_badge(t.windows.defaults().desktop_id, shown));
}

// The launcher's interface carries a count only, so a text cannot be shown; asking for none
// is what the desktop already does.
Answer set_badge_label(const Target& t) {
  auto text = read_optional_string(t.call, "text");
  if (!text) return text.error();
  if (!*text) return Json(nullptr);
  return make_error(
      "the desktop's launcher shows a count only: a badge label cannot be shown (set_badge_count "
      "sets a count)");
}

// An interactive move, as from the title bar, from the mouse button that is held down now.
Answer start_dragging(const Target& t) {
  GdkWindow* gdk = gdk_window_of(t.window);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(t.window.gtk_window()));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!gdk || !pointer) return make_error(quoted(t) + " cannot be dragged: there is no pointer");
  GdkModifierType mask = GdkModifierType(0);
  gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &mask);
  int button = 0;
  for (int b = 1; b <= 5 && !button; ++b) {
    if (mask & (GDK_BUTTON1_MASK << (b - 1))) button = b;
  }
  if (!button) {
    return make_error(
        "start_dragging moves the window from a mouse button held down on it, and "
        "no mouse button is down");
  }
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(t.window.gtk_window(), button, x, y, gtk_get_current_event_time());
  return Json(nullptr);
}

constexpr std::array kActions = {
    Command{"center", center},
    Command{"close", close},
    Command{"hide", hide},
    Command{"internal_toggle_maximize", internal_toggle_maximize},
    Command{"maximize", maximize},
    Command{"minimize", minimize},
    Command{"set_badge_count", set_badge_count},
    Command{"set_badge_label", set_badge_label},
    Command{"set_focus", set_focus},
    Command{"set_position", set_position},
    Command{"set_size", set_size},
    Command{"set_title", set_title},
    Command{"show", show},
    Command{"start_dragging", start_dragging},
    Command{"unmaximize", unmaximize},
    Command{"unminimize", unminimize},
};

}  // namespace

std::span<const Command> window_actions() {
  return kActions;
}

}  // namespace platform::window
