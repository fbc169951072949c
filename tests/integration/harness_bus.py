# The test's own connection to the private session bus, and what it reads from the stand-ins there.
"""Synchronous D-Bus calls from the test process (GDBus does the I/O on its own thread, so no main
loop is needed here): the notification mock's recorded calls, the tray items that registered with
the stand-in watcher, their properties and dbusmenu menus, and the recorded launcher updates.
"""

try:
    import gi
    from gi.repository import Gio, GLib
except ImportError as e:  # pragma: no cover - depends on the interpreter
    raise ImportError("the integration harness needs python3-gi: run it with /usr/bin/python3"
                      ) from e

from harness_proc import HarnessError

NOTIFICATIONS = ("org.freedesktop.Notifications", "/org/freedesktop/Notifications")
WATCHER = ("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")
UNITY = ("com.canonical.Unity", "/org/tolvaro/TestProbe")
PROBE_IFACE = "org.tolvaro.TestProbe"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"
NOTIFY_FIELDS = ("app_name", "replaces_id", "app_icon", "summary", "body", "actions", "hints",
                 "expire_timeout")

_ = gi  # Imported for the clear error above.


def _unpack_dict(variant):
    """Unpacks an a{sv} keeping each value's type string beside it."""
    values, types = {}, {}
    for i in range(variant.n_children()):
        entry = variant.get_child_value(i)
        key = entry.get_child_value(0).get_string()
        inner = entry.get_child_value(1).get_variant()
        values[key] = inner.unpack()
        types[key] = inner.get_type_string()
    return values, types


def strip_mnemonic(label):
    """'_File' -> 'File', '__' -> '_': the text a user sees for a mnemonic label."""
    out, i = [], 0
    while i < len(label):
        if label[i] == "_" and i + 1 < len(label):
            out.append(label[i + 1] if label[i + 1] == "_" else "")
            i += 2 if label[i + 1] == "_" else 1
            continue
        out.append(label[i])
        i += 1
    return "".join(out)


class Bus:
    """One connection of the test process to the harness's session bus."""

    def __init__(self, address):
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                 | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        try:
            self.conn = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        except GLib.Error as e:
            raise HarnessError(f"cannot connect to the session bus at {address}: {e.message}"
                               ) from e

    def close(self):
        try:
            self.conn.close_sync(None)
        except GLib.Error:
            pass

    def call_variant(self, dest, path, iface, method, args=None, timeout=5.0):
        try:
            return self.conn.call_sync(dest, path, iface, method, args, None,
                                       Gio.DBusCallFlags.NO_AUTO_START, int(timeout * 1000), None)
        except GLib.Error as e:
            raise HarnessError(f"{dest} {path} {iface}.{method} failed: {e.message}") from e

    def call(self, dest, path, iface, method, args=None, timeout=5.0):
        return self.call_variant(dest, path, iface, method, args, timeout).unpack()

    def name_has_owner(self, name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", GLib.Variant("(s)", (name,)))[0]

    def get_all(self, dest, path, iface):
        reply = self.call_variant(dest, path, "org.freedesktop.DBus.Properties", "GetAll",
                                  GLib.Variant("(s)", (iface,)))
        return _unpack_dict(reply.get_child_value(0))[0]

    # Notifications (python3-dbusmock's notification_daemon template).

    def notifications(self):
        """Every Notify call so far, as dicts of its eight arguments plus "time"."""
        calls = self.call(*NOTIFICATIONS, "org.freedesktop.DBus.Mock", "GetMethodCalls",
                          GLib.Variant("(s)", ("Notify",)))[0]
        result = []
        for timestamp, args in calls:
            record = dict(zip(NOTIFY_FIELDS, args))
            record["time"] = timestamp
            result.append(record)
        return result

    def clear_notifications(self):
        self.call(*NOTIFICATIONS, "org.freedesktop.DBus.Mock", "ClearCalls")

    # Tray (the stand-in watcher and the items that registered with it).

    def tray_items(self):
        return self.get_all(*WATCHER, "org.kde.StatusNotifierWatcher")[
            "RegisteredStatusNotifierItems"]

    def tray_log(self):
        return self.call(*WATCHER, PROBE_IFACE, "Log")[0]

    @staticmethod
    def split_item(item):
        """'<bus name><object path>' (or a bare bus name) -> (bus name, object path)."""
        if "/" in item:
            bus_name, path = item.split("/", 1)
            return bus_name, "/" + path
        return item, "/StatusNotifierItem"

    def tray_properties(self, item):
        return self.get_all(*self.split_item(item), ITEM_IFACE)

    def tray_menu(self, item):
        """The item's menu as a tree: dicts with id, label, type, enabled, visible, children..."""
        bus_name, _ = self.split_item(item)
        menu_path = self.tray_properties(item).get("Menu")
        if not menu_path:
            raise HarnessError(f"tray item {item} has no Menu property")
        reply = self.call_variant(bus_name, menu_path, MENU_IFACE, "GetLayout",
                                  GLib.Variant("(iias)", (0, -1, [])))
        return self._menu_node(reply.get_child_value(1))["children"]

    def _menu_node(self, node):
        props, _ = _unpack_dict(node.get_child_value(1))
        children = node.get_child_value(2)
        entry = {
            "id": node.get_child_value(0).get_int32(),
            "label": props.get("label", ""),
            "type": props.get("type", "standard"),
            "enabled": props.get("enabled", True),
            "visible": props.get("visible", True),
            "toggle_type": props.get("toggle-type", ""),
            "toggle_state": props.get("toggle-state", -1),
            "shortcut": props.get("shortcut"),
            "properties": props,
            "children": [self._menu_node(children.get_child_value(i).get_variant())
                         for i in range(children.n_children())],
        }
        return entry

    def menu_event(self, item, item_id, event="clicked"):
        bus_name, _ = self.split_item(item)
        menu_path = self.tray_properties(item)["Menu"]
        self.call(bus_name, menu_path, MENU_IFACE, "Event",
                  GLib.Variant("(isvu)", (item_id, event, GLib.Variant("i", 0), 0)))

    # Launcher (the stand-in owner of com.canonical.Unity).

    def launcher_updates(self):
        rows = self.call_variant(*UNITY, PROBE_IFACE, "Updates").get_child_value(0)
        result = []
        for i in range(rows.n_children()):
            row = rows.get_child_value(i)
            props, types = _unpack_dict(row.get_child_value(3))
            result.append({"sender": row.get_child_value(0).get_string(),
                           "path": row.get_child_value(1).get_string(),
                           "app_uri": row.get_child_value(2).get_string(),
                           "properties": props, "types": types})
        return result


def flatten_menu(entries):
    """Depth-first list of the visible, non-separator entries of a tray_menu() tree."""
    out = []
    for entry in entries:
        if entry["visible"] and entry["type"] != "separator":
            out.append(entry)
        out.extend(flatten_menu(entry["children"]))
    return out
