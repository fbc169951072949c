#!/usr/bin/python3
# A stand-in org.kde.StatusNotifierWatcher for the integration tests: it accepts tray items,
# lists them in RegisteredStatusNotifierItems and forgets an item when its owner leaves the bus.
import signal

from gi.repository import Gio, GLib

XML = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
  <interface name="org.tolvaro.TestProbe">
    <method name="Log"><arg type="a(ss)" direction="out"/></method>
  </interface>
</node>"""
PATH = "/StatusNotifierWatcher"
IFACE = "org.kde.StatusNotifierWatcher"

items = {}  # item service ("<bus name><object path>") -> name-watch id
log = []  # ("registered" | "unregistered", item service), in order


def emit(conn, name, service):
    conn.emit_signal(None, PATH, IFACE, name, GLib.Variant("(s)", (service,)))


def vanished(conn, bus_name):
    for service in [s for s in items if s.startswith(bus_name + "/") or s == bus_name]:
        Gio.bus_unwatch_name(items.pop(service))
        log.append(("unregistered", service))
        emit(conn, "StatusNotifierItemUnregistered", service)


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == "Log":
        return invocation.return_value(GLib.Variant("(a(ss))", (log,)))
    if method == "RegisterStatusNotifierHost":
        return invocation.return_value(None)
    service = params.unpack()[0]
    # Items may register an object path only; the sender's unique name completes it.
    full = sender + service if service.startswith("/") else service
    bus_name = full.split("/", 1)[0]
    if full not in items:
        items[full] = Gio.bus_watch_name_on_connection(
            conn, bus_name, Gio.BusNameWatcherFlags.NONE, None,
            lambda c, name: vanished(c, name))
        log.append(("registered", full))
        emit(conn, "StatusNotifierItemRegistered", full)
    invocation.return_value(None)


def on_get(conn, sender, path, iface, prop):
    values = {"RegisteredStatusNotifierItems": GLib.Variant("as", list(items)),
              "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
              "ProtocolVersion": GLib.Variant("i", 0)}
    return values.get(prop)


def main():
    loop = GLib.MainLoop()
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    conn = Gio.bus_get_sync(Gio.BusType.SESSION)
    for iface in info.interfaces:
        conn.register_object(PATH, iface, on_call, on_get, None)
    Gio.bus_own_name_on_connection(conn, "org.kde.StatusNotifierWatcher",
                                   Gio.BusNameOwnerFlags.DO_NOT_QUEUE, None,
                                   lambda c, n: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


if __name__ == "__main__":
    main()
