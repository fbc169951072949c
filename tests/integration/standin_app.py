#!/usr/bin/python3
# A small GTK program that stands in for the program under test in the harness's self-test.
# It opens one window and reports on stdout what reached it (keys, tray clicks), so the self-test
# can prove each part of the harness without the real program.
import argparse
import os
import subprocess
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

# A page-side stand-in for the program's desktop object: "echo" answers its arguments, every other
# command rejects with a text, and emit() delivers an event to the listeners, like the program's
# event bus does.
DESKTOP_SHIM = """
(function () {
  const listeners = {};
  let nextId = 1;
  window.tolvaroDesktop = {
    core: { invoke: async (command, args) => {
      if (command === "echo") return args;
      throw "unknown command " + command;
    } },
    event: {
      listen: async (name, callback) => {
        const id = nextId++;
        (listeners[name] = listeners[name] || []).push({ id, callback });
        return () => { listeners[name] = listeners[name].filter((l) => l.id !== id); };
      },
    },
  };
  window.__standinEmit = (name, payload) => {
    for (const l of (listeners[name] || []).slice()) l.callback({ event: name, payload, id: l.id });
  };
})();
"""


def say(text):
    print(text, flush=True)


def add_web_view(window, url):
    gi.require_version("WebKit2", "4.1")
    from gi.repository import WebKit2
    manager = WebKit2.UserContentManager()
    manager.add_script(WebKit2.UserScript(
        DESKTOP_SHIM, WebKit2.UserContentInjectedFrames.TOP_FRAME,
        WebKit2.UserScriptInjectionTime.START, None, None))
    view = WebKit2.WebView.new_with_user_content_manager(manager)
    view.load_uri(url)
    window.add(view)
    return view


def add_tray(on_quit):
    gi.require_version("AyatanaAppIndicator3", "0.1")
    from gi.repository import AyatanaAppIndicator3 as Indicator
    indicator = Indicator.Indicator.new("harness-standin", "dialog-information",
                                        Indicator.IndicatorCategory.APPLICATION_STATUS)
    indicator.set_title("Stand-in")
    menu = Gtk.Menu()
    for label in ("Show", "Quit"):
        item = Gtk.MenuItem.new_with_label(label)
        item.connect("activate", lambda _i, text=label: (say(f"tray {text}"),
                                                        text == "Quit" and on_quit()))
        menu.append(item)
    menu.show_all()
    indicator.set_menu(menu)
    indicator.set_status(Indicator.IndicatorStatus.ACTIVE)
    return indicator


def set_badge(count):
    gi.require_version("Unity", "7.0")
    from gi.repository import Unity
    entry = Unity.LauncherEntry.get_for_desktop_id("harness-standin.desktop")
    entry.set_property("count", count)
    entry.set_property("count_visible", True)
    return entry


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--title", default="Harness Stand-in")
    parser.add_argument("--url")
    parser.add_argument("--tray", action="store_true")
    parser.add_argument("--badge", type=int)
    parser.add_argument("--orphan", action="store_true",
                        help="start a detached grandchild that outlives this process")
    args = parser.parse_args()

    window = Gtk.Window(title=args.title)
    window.set_default_size(400, 300)
    geometry = Gdk.Geometry()
    geometry.min_width, geometry.min_height = 320, 240
    geometry.max_width, geometry.max_height = 800, 600
    window.set_geometry_hints(None, geometry, Gdk.WindowHints.MIN_SIZE | Gdk.WindowHints.MAX_SIZE)
    css = Gtk.CssProvider()
    css.load_from_data(b"window { background: #3366cc; }")
    Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css,
                                             Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    window.connect("destroy", Gtk.main_quit)
    view = add_web_view(window, args.url) if args.url else None

    def on_key(_widget, event):
        modifiers = event.state & Gtk.accelerator_get_default_mod_mask()
        name = Gtk.accelerator_name(event.keyval, modifiers)
        say(f"key {name}")
        if view is not None and name == "<Primary><Shift>k":
            view.evaluate_javascript("window.__standinEmit('desktop://hotkey', 'keypad')", -1,
                                     None, None, None, None, None)
        return False
    window.connect("key-press-event", on_key)
    keep = [add_tray(Gtk.main_quit)] if args.tray else []
    if args.badge is not None:
        keep.append(set_badge(args.badge))
    if args.orphan:
        # A double fork: the grandchild's parent exits at once, so it is re-parented.
        subprocess.Popen(["/bin/sh", "-c", "sleep 300 &"], start_new_session=True)
    window.show_all()
    GLib.idle_add(lambda: say(f"ready {os.getpid()}"))
    Gtk.main()
    say("bye")
    return 0


if __name__ == "__main__":
    sys.exit(main())
