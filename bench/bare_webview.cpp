// Copyright Tolvaro. The baseline of the start-up benchmark: a bare GTK 3 + WebKitGTK 4.1 program,
// one window with one web view, and nothing else of ours.
//
// Usage: bare_webview URL [--stay]
// Loads URL and, once the load has finished, ends the process with exit code 0 the way the
// program's quit does (_exit after flushing, no clean-up that the program would not do either).
// With --stay it keeps running after the load, for memory and idle measurements.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

bool g_stay = false;

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) noexcept {
  if (event != WEBKIT_LOAD_FINISHED || g_stay) return;
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                        gpointer) noexcept {
  std::fprintf(stderr, "bare_webview: cannot load %s: %s\n", uri, error->message);
  std::fflush(stderr);
  _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--stay") != 0)) {
    std::fputs("usage: bare_webview URL [--stay]\n", stderr);
    return 2;
  }
  g_stay = argc == 3;
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("bare_webview: cannot open the display\n", stderr);
    return 101;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare webview");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
