#!/usr/bin/python3
# Owns com.canonical.Unity for the integration tests, so launcher-entry clients believe a launcher
# runs and send their Update signals, and records every com.canonical.Unity.LauncherEntry.Update.
import signal

from gi.repository import Gio, GLib

XML = """<node>
  <interface name="org.tolvaro.TestProbe">
    <method name="Updates"><arg type="a(sssa{sv})" direction="out"/></method>
  </interface>
</node>"""

updates = []  # (sender, object path, app uri, properties), in arrival order


def on_update(conn, sender, path, iface, signal_name, params):
    app_uri = params.get_child_value(0).get_string()
    raw = params.get_child_value(1)
    # Keep each value as the variant it came as, so its type reaches the test unchanged.
    props = {}
    for i in range(raw.n_children()):
        entry = raw.get_child_value(i)
        props[entry.get_child_value(0).get_string()] = entry.get_child_value(1).get_variant()
    updates.append((sender, path, app_uri, props))


def on_call(conn, sender, path, iface, method, params, invocation):
    invocation.return_value(GLib.Variant("(a(sssa{sv}))", (updates,)))


def main():
    loop = GLib.MainLoop()
    conn = Gio.bus_get_sync(Gio.BusType.SESSION)
    conn.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", "Update", None, None,
                          Gio.DBusSignalFlags.NONE, on_update)
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    conn.register_object("/org/tolvaro/TestProbe", info.interfaces[0], on_call, None, None)
    Gio.bus_own_name_on_connection(conn, "com.canonical.Unity", Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   None, lambda c, n: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


if __name__ == "__main__":
    main()
