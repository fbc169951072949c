# show_notification through the session bus to the harness's notification daemon (dbusmock).
import os
import unittest

from program_case import API, ProgramCase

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


class WithoutDaemonTest(ProgramCase):
    def test_a_valid_call_is_still_answered_with_null(self):
        self.h.stop_daemon("notification-daemon")
        for _ in range(2):
            self.assertIsNone(self.invoke("show_notification", "{args: {title: 'T', body: 'B'}}"))
        self.assertIsNone(self.invoke("set_unread_badge", "{count: 0}"))
        self.assertEqual(self.program.stderr_text(), "")


if __name__ == "__main__":
    unittest.main()
