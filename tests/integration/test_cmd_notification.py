# show_notification through the session bus to the harness's notification daemon (dbusmock).
import os
import unittest

from gi.repository import GLib

from program_case import API, PageRejection, ProgramCase, wait_until

ARGS = "invalid args `args` for command `show_notification`: "


class NotificationTest(ProgramCase):
    def setUp(self):
        self.h.clear_notifications()
        self.name = os.path.basename(os.path.realpath(os.environ["TOLVARO_BIN"]))

    def notify(self, args):
        """Sends `args` (JavaScript source) and returns the one Notify call it caused."""
        self.h.clear_notifications()
        self.assertIsNone(self.invoke("show_notification", f"{{args: {args}}}"))
        (call,) = self.h.wait_notifications(1)
        del call["time"]
        return call

    def expected(self, summary, body, icon=None, hints=None):
        return {"app_name": self.name, "replaces_id": 0,
                "app_icon": self.name if icon is None else icon, "summary": summary,
                "body": body, "actions": [], "hints": hints or {}, "expire_timeout": -1}

    def test_what_the_desktop_receives(self):
        cases = [
            ("{title: 'Call', body: 'from Ann'}", self.expected("Call", "from Ann")),
            ("{title: 'T', body: '', icon: null, sound: null, Title: 'x', extra: [1, {}]}",
             self.expected("T", "")),
            ("{title: 'T', body: 'B', icon: 'call-start', sound: 'phone-incoming-call'}",
             self.expected("T", "B", "call-start", {"sound-name": "phone-incoming-call"})),
            ("{title: 'T', body: 'B', icon: '', sound: ''}",
             self.expected("T", "B", "", {"sound-name": ""})),
            ("['Grüße \"x\"', 'line\\nnext']", self.expected('Grüße "x"', "line\nnext")),
            ("['T', 'B', null]", self.expected("T", "B")),
            ("['T', 'B', null, 'bell']", self.expected("T", "B", hints={"sound-name": "bell"})),
            ("['T', 'B', 'icon.png', 'bell']",
             self.expected("T", "B", "icon.png", {"sound-name": "bell"})),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(self.notify(args), expected)

    def test_two_calls_make_two_notifications(self):
        self.assertEqual(self.h.page("main").eval(f"""
          const call = (title) => {API}.core.invoke('show_notification',
                                                    {{args: {{title, body: 'b'}}}});
          return await Promise.all([call('one'), call('two')])"""), [None, None])
        calls = self.h.wait_notifications(2)
        self.assertEqual(sorted(c["summary"] for c in calls), ["one", "two"])
        self.assertEqual({c["replaces_id"] for c in calls}, {0})

    def test_argument_errors(self):
        cases = [
            ("{}", "command show_notification missing required key args"),
            ("new Uint8Array([1])",
             "command show_notification expected a value for key args but the IPC call used a "
             "bytes payload"),
            ("{args: null}", "invalid type: null, expected struct ShowNotificationArgs"),
            ("{args: 'x'}", 'invalid type: string "x", expected struct ShowNotificationArgs'),
            ("{args: 7}", "invalid type: integer `7`, expected struct ShowNotificationArgs"),
            ("{args: {}}", "missing field `title`"),
            ("{args: {Title: 'a', body: 'b'}}", "missing field `title`"),
            ("{args: {title: 'a'}}", "missing field `body`"),
            ("{args: {title: null, body: 'b'}}", "invalid type: null, expected a string"),
            ("{args: {body: 5, title: true}}", "invalid type: integer `5`, expected a string"),
            ("{args: {title: 't', sound: 7}}", "invalid type: integer `7`, expected a string"),
            ("{args: {title: 't', body: 'b', icon: true}}",
             "invalid type: boolean `true`, expected a string"),
            ("{args: []}",
             "invalid length 0, expected struct ShowNotificationArgs with 4 elements"),
            ("{args: ['a']}",
             "invalid length 1, expected struct ShowNotificationArgs with 4 elements"),
            ("{args: [1]}", "invalid type: integer `1`, expected a string"),
            ("{args: ['a', 'b', 'c', 'd', 'e']}",
             "invalid length 5, expected fewer elements in array"),
            ("{args: ['a', 'b', 3, 'd', 'e']}", "invalid type: integer `3`, expected a string"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                self.assertEqual(self.rejection("show_notification", args), ARGS + reason)
        # Nothing reached the desktop: a valid call afterwards is the only one recorded.
        self.assertIsNone(self.invoke("show_notification", "{args: {title: 'after', body: ''}}"))
        self.assertEqual([c["summary"] for c in self.h.wait_notifications(1)], ["after"])


NOTIFICATIONS = ("org.freedesktop.Notifications", "/org/freedesktop/Notifications")
MOCK = "org.freedesktop.DBus.Mock"
LISTEN = f"""
  if (!window.notificationEvents) {{
    window.notificationEvents = [];
    for (const kind of ['action', 'closed']) {{
      await {API}.notification.registerListener(kind,
          (payload) => window.notificationEvents.push([kind, payload]));
    }}
  }}"""


class NotificationServiceTest(ProgramCase):
    """The notification property of the page against the harness's daemon, which the test
    teaches its capabilities and whose signals it emits."""

    def setUp(self):
        self.h.clear_notifications()
        self.mock("AddMethod", "(sssss)", "org.tolvaro.Test", "SetNextId", "u", "",
                  "self.next_id = args[0]")
        # What earlier tests left is closed, so ids and counts start afresh.
        self.page(LISTEN + f"""
          window.notificationEvents.length = 0;
          await {API}.notification.removeActive(await {API}.notification.getActive());
          await {API}.notification.cancel(await {API}.notification.getPending());
          return null""")

    def mock(self, method, signature, *values):
        return self.h.bus.call(*NOTIFICATIONS, MOCK, method, GLib.Variant(signature, values))

    def capabilities(self, *caps):
        self.mock("AddMethod", "(sssss)", NOTIFICATIONS[0], "GetCapabilities", "", "as",
                  f"ret = {list(caps)!r}")

    def next_daemon_id(self, value):
        """The daemon numbers the next new notification `value`."""
        self.h.bus.call(*NOTIFICATIONS, "org.tolvaro.Test", "SetNextId",
                        GLib.Variant("(u)", (value,)))

    def daemon_signal(self, name, signature, *values):
        variants = [GLib.Variant(t, v) for t, v in zip(signature, values)]
        self.mock("EmitSignal", "(sssav)", NOTIFICATIONS[0], name, signature, variants)

    def page(self, js):
        return self.h.page("main").eval(js)

    def api(self, call):
        return self.page(f"return await {API}.notification.{call}")

    def page_events(self, count):
        """Waits until the page has received `count` notification events; gives them all."""
        def enough():
            events = self.page("return window.notificationEvents")
            return (events,) if len(events) >= count else None
        return wait_until(enough, 10, f"{count} notification events")[0]

    def active(self, count):
        """Waits until the page has `count` active notifications; gives them."""
        def settled():
            active = self.api("getActive()")
            return (active,) if len(active) == count else None
        return wait_until(settled, 10, f"{count} active notifications")[0]

    def closed_ids(self):
        calls = self.h.bus.call(*NOTIFICATIONS, MOCK, "GetMethodCalls",
                                GLib.Variant("(s)", ("CloseNotification",)))[0]
        return [args[0] for _, args in calls]

    def test_buttons_and_the_daemons_signals_reach_the_page(self):
        self.capabilities("actions", "body")
        self.next_daemon_id(500)
        self.assertIsNone(self.api("registerActionTypes([{id: 'call', actions: ["
                                   "{id: 'answer', title: 'Answer'}, "
                                   "{id: 'decline', title: 'Decline'}]}])"))
        self.assertEqual(self.api("show({id: 7, title: 'Ana calls', actionTypeId: 'call'})"), 7)
        (call,) = self.h.wait_notifications(1)
        self.assertEqual(call["actions"], ["answer", "Answer", "decline", "Decline"])
        (shown,) = self.active(1)
        self.assertEqual((shown["id"], shown["actionsShown"]), (7, True))
        self.daemon_signal("ActionInvoked", "us", 500, "answer")
        self.assertEqual(self.page_events(1), [["action", {"id": 7, "actionId": "answer"}]])
        self.daemon_signal("NotificationClosed", "uu", 500, 2)
        self.assertEqual(self.page_events(2)[1], ["closed", {"id": 7, "reason": "dismissed"}])
        self.active(0)

    def test_without_the_actions_capability_there_are_no_buttons(self):
        self.capabilities("body")
        self.api("registerActionTypes([{id: 'call', actions: [{id: 'answer', title: 'A'}]}])")
        self.assertIsNone(self.api("notify({id: 3, title: 'Ana calls', actionTypeId: 'call'})"))
        (call,) = self.h.wait_notifications(1)
        self.assertEqual(call["actions"], [])
        (shown,) = self.active(1)
        self.assertFalse(shown["actionsShown"], "the page can tell")
        self.api("removeActive([3])")

    def test_remove_and_cancel_close_what_the_daemon_shows(self):
        self.next_daemon_id(600)
        for n in (21, 22):
            self.api(f"notify({{id: {n}, title: 'n{n}'}})")
        self.h.wait_notifications(2)
        self.active(2)
        self.assertIsNone(self.api("removeActive([21])"))
        self.assertEqual([n["id"] for n in self.active(1)], [22])
        self.assertIsNone(self.api("cancel([{id: 22}])"))
        self.active(0)
        wait_until(lambda: self.closed_ids()[-2:] == [600, 601], 10,
                   lambda: f"two CloseNotification calls, not {self.closed_ids()}")

    def test_scheduled_notifications_are_pending_until_due(self):
        self.assertIsNone(self.api("notify({id: 5, title: 'later', "
                                   "schedule: {at: new Date(Date.now() + 3600000)}})"))
        (pending,) = self.api("getPending()")
        self.assertEqual(pending["id"], 5)
        self.assertIsInstance(pending["schedule"]["at"], int)
        self.api("cancel([5])")
        self.assertEqual(self.api("getPending()"), [])
        self.api("notify({id: 6, title: 'soon', schedule: {at: Date.now() + 200}})")
        (call,) = self.h.wait_notifications(1)
        self.assertEqual(call["summary"], "soon")
        self.assertEqual(self.api("getPending()"), [])
        self.assertEqual([n["id"] for n in self.active(1)], [6])
        self.api("removeActive([6])")

    def test_channels_become_hints(self):
        self.assertIsNone(self.api("createChannel({id: 'calls', name: 'Calls', importance: 'high', "
                                   "sound: 'phone-incoming-call', visibility: 'secret', "
                                   "category: 'call.incoming'})"))
        self.assertEqual([c["id"] for c in self.api("listChannels()")], ["calls"])
        self.api("notify({title: 'Ana calls', channelId: 'calls'})")
        (call,) = self.h.wait_notifications(1)
        self.assertEqual(call["hints"], {"urgency": 2, "sound-name": "phone-incoming-call",
                                         "category": "call.incoming", "transient": True})
        self.assertIsNone(self.api("deleteChannel('calls')"))
        with self.assertRaises(PageRejection) as caught:
            self.api("notify({title: 'x', channelId: 'calls'})")
        self.assertEqual(caught.exception.text, "there is no notification channel with id `calls`")

    def test_a_nul_in_a_text_is_dropped_alone(self):
        self.assertIsNone(self.invoke("show_notification", "{args: {title: 't\\u0000x', "
                                                           "body: '\\u0000a\\u0000b'}}"))
        (call,) = self.h.wait_notifications(1)
        self.assertEqual((call["summary"], call["body"]), ("tx", "ab"))

    def test_permission_is_granted_while_a_daemon_serves(self):
        self.assertTrue(self.api("isPermissionGranted()"))
        self.assertEqual(self.api("requestPermission()"), "granted")
        self.assertEqual(self.api("permissionState()"), "granted")
        self.assertEqual(self.api("checkPermissions()"), {"display": "granted"})


class WithoutDaemonTest(ProgramCase):
    def test_a_valid_call_is_still_answered_with_null(self):
        self.h.stop_daemon("notification-daemon")
        for _ in range(2):
            self.assertIsNone(self.invoke("show_notification", "{args: {title: 'T', body: 'B'}}"))
        self.assertIsNone(self.invoke("set_unread_badge", "{count: 0}"))
        # The page's own commands answer too, and permission is denied.
        notification = f"{API}.notification"
        self.assertIsNone(self.h.page("main").eval(
            f"return await {notification}.notify({{title: 'T'}})"))
        self.assertEqual(self.h.page("main").eval(
            f"return await {notification}.show({{id: 4, title: 'T'}})"), 4)
        self.assertFalse(self.h.page("main").eval(
            f"return await {notification}.isPermissionGranted()"))
        self.assertEqual(self.h.page("main").eval(
            f"return await {notification}.requestPermission()"), "denied")
        wait_until(lambda: self.h.page("main").eval(
            f"return await {notification}.getActive()") == [], 10, "nothing active")
        self.assertEqual(self.program.stderr_text(), "")


if __name__ == "__main__":
    unittest.main()
