# The dispatcher of the page's desktop commands, through the real channel: names, argument
# reading, the permission check for other origins, and quit_app.
import unittest

from program_case import API, ProgramCase

BADGE = "invalid args `count` for command `set_unread_badge`: "


class ArgumentsTest(ProgramCase):
    def test_count_is_read_as_an_unsigned_32_bit_integer(self):
        for count in ("0", "4294967295", "7"):
            with self.subTest(count=count):
                self.assertIsNone(self.invoke("set_unread_badge", f"{{count: {count}}}"))
        self.assertIsNone(self.invoke("set_unread_badge", "{count: 2, other: [1], more: 'x'}"))
        # JSON.rawJSON sends the number exactly as written, fraction and exponent included.
        cases = [
            ("4294967296", "invalid value: integer `4294967296`, expected u32"),
            ("-1", "invalid value: integer `-1`, expected u32"),
            ("2.5", "invalid type: floating point `2.5`, expected u32"),
            ("JSON.rawJSON('3.0')", "invalid type: floating point `3.0`, expected u32"),
            ("JSON.rawJSON('1e2')", "invalid type: floating point `100.0`, expected u32"),
            # Beyond 64 bits the reader holds the number as floating point.
            ("JSON.rawJSON('18446744073709551616')",
             "invalid type: floating point `1.8446744073709552e19`, expected u32"),
            ("true", "invalid type: boolean `true`, expected u32"),
            ("'3'", 'invalid type: string "3", expected u32'),
            ("null", "invalid type: null, expected u32"),
            ("[3]", "invalid type: sequence, expected u32"),
        ]
        for count, reason in cases:
            with self.subTest(count=count):
                self.assertEqual(self.rejection("set_unread_badge", f"{{count: {count}}}"),
                                 BADGE + reason)
        missing = BADGE + "command set_unread_badge missing required key count"
        for args in ("{}", "{Count: 3}", "5", "[3]", None):
            with self.subTest(args=args):
                self.assertEqual(self.rejection("set_unread_badge", args), missing)

    def test_enabled_is_read_as_a_boolean_and_raw_bytes_are_refused(self):
        self.assertEqual(self.rejection("set_autostart", "{enabled: 1}"),
                         "invalid args `enabled` for command `set_autostart`: "
                         "invalid type: integer `1`, expected a boolean")
        self.assertEqual(self.rejection("set_autostart", "new Uint8Array([1, 2])"),
                         "invalid args `enabled` for command `set_autostart`: command "
                         "set_autostart expected a value for key enabled but the IPC call used a "
                         "bytes payload")

    def test_get_autostart_answers_a_boolean_and_ignores_arguments(self):
        self.assertIsInstance(self.invoke("get_autostart", "{enabled: 'x'}"), bool)

    def test_names_are_compared_exactly(self):
        # No permission grants these names, so the access check refuses them before the
        # dispatcher is asked.
        for name in ("Quit_app", "quit_app ", "quit-app", "get_unread_badge", "QUIT_APP",
                     "set_autostart\u0000"):
            with self.subTest(name=name):
                self.assertEqual(self.rejection(name, "{}"), f"Command {name} not allowed by ACL")
        self.assertIsNone(self.invoke("close_mini_keypad"))


class OtherOriginTest(ProgramCase):
    def test_a_page_of_another_origin_cannot_quit(self):
        first = self.h.hosted.last_load("main")
        other = self.h.hosted.other_origin + "/"
        self.h.page("main").eval(f"setTimeout(() => location.assign({other!r}), 0)")
        load = self.h.wait_page("main", newer_than=first)
        self.assertEqual(load["origin"], self.h.hosted.other_origin)
        for command in ("quit_app", "get_autostart", "check_for_updates"):
            with self.subTest(command=command):
                self.assertEqual(self.rejection(command),
                                 f"Command {command} not allowed by ACL")
        # The program still answers: back on the hosted origin the same call is admitted.
        self.h.page("main").eval(f"setTimeout(() => location.assign({self.h.hosted.origin!r}), 0)")
        self.h.wait_page("main", newer_than=load)
        self.assertIs(self.invoke("get_autostart"), False)


class QuitTest(ProgramCase):
    shared_program = False

    def test_quit_app_with_any_arguments_exits_with_code_0(self):
        for args in ("{reason: 'x'}", "new Uint8Array([1, 2])"):
            with self.subTest(args=args):
                program = self.start()
                # The answer may not reach the page before the process is gone: only start it.
                self.h.page("main").eval(
                    f"{API}.core.invoke('quit_app', {args}).catch(() => {{}}); return null")
                self.assertEqual(program.wait_exit(10), 0)


if __name__ == "__main__":
    unittest.main()
