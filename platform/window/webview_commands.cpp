// Copyright Tolvaro. The web view commands: the web views, their place in their windows, and the
// developer tools.
#define G_LOG_DOMAIN "platform-window"

#include <array>

#include "platform/window/command_table.h"
#include "platform/window/manager.h"

namespace platform::window {
namespace {

// Each window holds one web view of the same label.
Answer get_all_webviews(const Target& t) {
  Json views = Json::array();
  for (const auto& label : t.windows.labels()) {
    views.push_back(Json{{"label", label}, {"windowLabel", label}});
  }
  return views;
}

// Within the window's content, where the menu bar above it ends.
Answer webview_position(const Target& t) {
  GtkWidget* view = GTK_WIDGET(t.window.web_view());
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(view, GTK_WIDGET(t.window.gtk_window()), 0, 0, &x, &y);
  return physical_position(x, y, scale_of(t.window));
}

Answer webview_size(const Target& t) {
  GtkWidget* view = GTK_WIDGET(t.window.web_view());
  return physical_size(gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view),
                       scale_of(t.window));
}

// Opens the web inspector, or closes it when it is open. A build without developer tools
// (a release) has none to open.
Answer internal_toggle_devtools(const Target& t) {
  WebKitWebView* view = t.window.web_view();
  if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view))) {
    return make_error(
        "the developer tools are not available: this build of the program leaves "
        "them out");
  }
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  if (webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return Json(nullptr);
}

constexpr std::array kCommands = {
    Command{"get_all_webviews", get_all_webviews},
    Command{"internal_toggle_devtools", internal_toggle_devtools},
    Command{"webview_position", webview_position},
    Command{"webview_size", webview_size},
};

}  // namespace

std::span<const Command> webview_commands() {
  return kCommands;
}

}  // namespace platform::window
