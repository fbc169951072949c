// Copyright Tolvaro. Making a window and its web view from the window options.
#define G_LOG_DOMAIN "platform-window"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/base/json.h"
#include "platform/loop/main_queue.h"
#include "platform/window/manager.h"
#include "platform/window/window_impl.h"

namespace platform::window {

class WindowBuilder {
 public:
  WindowBuilder(WindowManager& manager, const WindowOptions& options)
      : manager_(manager), options_(options) {}

  std::shared_ptr<WindowImpl> build() {
    auto w = std::make_shared<WindowImpl>(manager_, options_);
    w->window_ = GObjectPtr<GtkWidget>::ref(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    make_web_view(*w);
    w->box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(w->box_), w->webview_.get(), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w->window_.get()), w->box_);
    gtk_widget_show_all(w->box_);
    if (manager_.hooks().make_menu) w->replace_menu(manager_.hooks().make_menu());
    apply_options(*w);
    connect_signals(*w);
    return w;
  }

  // The address the web view loads first.
  std::string start_address() const {
    // A local path loses one leading slash because the prefix already ends in one, so "/a.html"
    // and "a.html" give the same address. An empty path gives the root.
    const WindowUrl& url = options_.url;
    if (url.kind != WindowUrl::Kind::LocalPath) return url.url.serialize();
    std::string path = url.local_path;
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    return manager_.defaults().local_scheme + "://localhost/" + path;
  }

 private:
  // The web view's label, for the page interface of the windows: a property of the page's
  // global object that the core bundle takes, and removes, before any script of the page runs.
  std::string label_script() const {
    return "Object.defineProperty(window, '__platform_label__', {value: " +
           json::write_compact(options_.label) + ", configurable: true});";
  }

  void make_web_view(WindowImpl& w) {
    auto content = manager_.web_context().make_content_manager(label_script());
    if (manager_.hooks().prepare_content) {
      w.signals_.push_back(manager_.hooks().prepare_content(content.get(), w.label()));
    }
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                              manager_.web_context().context(),
                                              "user-content-manager", content.get(), nullptr));
    w.webview_ = GObjectPtr<GtkWidget>::ref(view);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    // What the program holds for a document (its event listeners, the objects it made) ends when
    // the document is left. One restored from the back/forward cache would come back without it
    // and never learn so; going back loads the page afresh instead.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    if (options_.user_agent) webkit_settings_set_user_agent(settings, options_.user_agent->c_str());
    webkit_settings_set_enable_developer_extras(
        settings, options_.devtools.value_or(manager_.defaults().devtools));
    if (options_.transparent) {
      GdkRGBA clear = {0, 0, 0, 0};
      webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    }
  }

  // GTK 3 offers no per-window switch for the maximize and minimize buttons, so `maximizable`
  // and `minimizable` are left to the window manager; `zoom_hotkeys` is not offered. The dark
  // theme preference is one setting of the whole process.
  void apply_options(WindowImpl& w) {
    GtkWindow* win = w.gtk_window();
    const WindowOptions& o = options_;
    gtk_window_set_title(win, o.title.c_str());
    apply_geometry(win);
    // The size (the whole window content, the menu bar included: the web view gets what the
    // menu bar leaves) and the position.
    w.place_before_map();
    gtk_window_set_resizable(win, o.resizable);
    gtk_window_set_decorated(win, o.decorations);
    gtk_window_set_deletable(win, o.closable);
    gtk_window_set_keep_above(win, o.always_on_top);
    gtk_window_set_keep_below(win, o.always_on_bottom && !o.always_on_top);
    gtk_window_set_skip_taskbar_hint(win, o.skip_taskbar);
    gtk_window_set_skip_pager_hint(win, o.skip_taskbar);
    gtk_window_set_accept_focus(win, o.focusable);
    gtk_window_set_focus_on_map(win, o.focus && o.focusable);
    if (o.maximized) gtk_window_maximize(win);
    if (o.fullscreen) gtk_window_fullscreen(win);
    if (o.visible_on_all_workspaces) gtk_window_stick(win);
    if (o.theme) {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                   gboolean(*o.theme == "dark"), nullptr);
    }
    apply_icon(win);
    if (o.transparent) make_transparent(win);
  }

  // GTK takes each limit as a pair, so a missing half is filled in: max_width 800 alone gives 800
  // by 32767, and min_height 300 alone gives 0 by 300.
  void apply_geometry(GtkWindow* win) {
    const WindowOptions& o = options_;
    GdkGeometry geometry = {};
    int hints = 0;
    if (o.min_width || o.min_height) {
      geometry.min_width = int(o.min_width.value_or(0));
      geometry.min_height = int(o.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (o.max_width || o.max_height) {
      geometry.max_width = o.max_width ? int(*o.max_width) : G_MAXINT16;
      geometry.max_height = o.max_height ? int(*o.max_height) : G_MAXINT16;
      hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints) gtk_window_set_geometry_hints(win, nullptr, &geometry, GdkWindowHints(hints));
  }

  void apply_icon(GtkWindow* win) {
    const auto& icon = manager_.defaults().icon;
    // The pixbuf reads the buffer without knowing its length, so four bytes per pixel must be
    // there: 32 by 32 needs 4096. A shorter icon is skipped.
    if (!icon || !icon->rgba || icon->size < size_t(icon->width) * icon->height * 4) return;
    // The pixels are static, so the pixbuf refers to them without a destroy function.
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_data(icon->rgba, GDK_COLORSPACE_RGB, TRUE, 8, int(icon->width),
                                 int(icon->height), int(icon->width * 4), nullptr, nullptr));
    gtk_window_set_icon(win, pixbuf.get());
  }

  static void make_transparent(GtkWindow* win) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(win));
    // Null when the screen offers no visual with alpha; the default one then stays. The visual
    // must be set before the window is realised, which is why this runs before it is shown.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(GTK_WIDGET(win), visual);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(win), TRUE);
  }

  void connect_signals(WindowImpl& w) {
    WindowImpl* self = &w;  // the guards live in the window and go with it
    w.signals_.push_back(connect<void(GtkWidget*)>(w.window_.get(), "destroy",
                                                   [self](GtkWidget*) { self->on_destroyed(); }));
    w.signals_.push_back(connect<gboolean(GtkWidget*, GdkEvent*)>(
        w.window_.get(), "map-event", [self](GtkWidget*, GdkEvent*) -> gboolean {
          self->on_first_map();
          return FALSE;
        }));
    // Pages may not open windows of their own.
    w.signals_.push_back(connect<GtkWidget*(WebKitWebView*, WebKitNavigationAction*)>(
        w.webview_.get(), "create",
        [](WebKitWebView*, WebKitNavigationAction*) -> GtkWidget* { return nullptr; }));
    auto gone = manager_.hooks().page_gone;
    std::string label = w.label();
    w.signals_.push_back(connect<void(WebKitWebView*, WebKitLoadEvent)>(
        w.webview_.get(), "load-changed", [gone, label](WebKitWebView*, WebKitLoadEvent e) {
          if (e == WEBKIT_LOAD_COMMITTED && gone) gone(label);
        }));
    connect_page_watch(w);
  }

  // What keeps the page usable after a failed load or the end of its web process
  // (window_page.cpp).
  void connect_page_watch(WindowImpl& w) {
    WindowImpl* self = &w;
    w.signals_.push_back(connect<gboolean(WebKitWebView*, WebKitLoadEvent, const char*, GError*)>(
        w.webview_.get(), "load-failed",
        [self](WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error) -> gboolean {
          self->on_load_failed(uri, error);
          return FALSE;  // the engine shows its error page
        }));
    w.signals_.push_back(
        connect<gboolean(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType)>(
            w.webview_.get(), "decide-policy",
            [self](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type)
                -> gboolean { return self->on_navigation(decision, type); }));
    auto gone = manager_.hooks().page_gone;
    std::string label = w.label();
    w.signals_.push_back(connect<void(WebKitWebView*, WebKitWebProcessTerminationReason)>(
        w.webview_.get(), "web-process-terminated",
        [self, gone, label](WebKitWebView*, WebKitWebProcessTerminationReason reason) {
          if (gone) gone(label);
          self->on_web_process_ended(reason);
        }));
  }

  WindowManager& manager_;
  const WindowOptions& options_;
};

Result<std::shared_ptr<WindowImpl>> build_window(WindowManager& manager,
                                                 const WindowOptions& options) {
  loop::assert_main_thread("window creation");
  WindowBuilder builder(manager, options);
  auto window = builder.build();
  webkit_web_view_load_uri(window->web_view(), builder.start_address().c_str());
  if (options.visible) {
    if (options.focus) {
      gtk_window_present(window->gtk_window());
      gtk_widget_grab_focus(GTK_WIDGET(window->web_view()));
    } else {
      gtk_widget_show(GTK_WIDGET(window->gtk_window()));
    }
  } else {
    // Realised, so that its queries answer before it is first shown.
    gtk_widget_realize(GTK_WIDGET(window->gtk_window()));
  }
  return window;
}

}  // namespace platform::window
