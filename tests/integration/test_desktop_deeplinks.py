# Deep links through the real program: what a "deep-link://new-url" event becomes for the pages,
# the address of the first launch, a second launch while the program runs, and the registration
# of the URL scheme with the desktop.
import json
import os
import shutil
import subprocess
import unittest

from gi.repository import GLib

from desktop_support import DesktopCase, invoke, program_path
from harness import Harness, wait_until

DEEP_LINK = "desktop://deep-link"
NEW_URL = "deep-link://new-url"
ENTRY = "com.tolvaro.desktop.test-handler.desktop"


class ForwardingTest(DesktopCase):
    with_standin = True

    def setUp(self):
        self.restore_main()

    def test_a_list_of_urls_is_forwarded_normalised_and_the_main_window_comes_forward(self):
        cases = [
            (["tolvaro://a/b"], ["tolvaro://a/b"]),
            (["TOLVARO://A/b c"], ["tolvaro://A/b%20c"]),
            ([], []),
            (["tolvaro://x", "tolvaro://x"], ["tolvaro://x", "tolvaro://x"]),
            (["HTTPS://EXAMPLE.com"], ["https://example.com/"]),
        ]
        for payload, forwarded in cases:
            with self.subTest(payload=payload):
                for hide in (False, True):
                    self.hide_main() if hide else self.focus_other()
                    since = self.mark()
                    self.emit_from_page(NEW_URL, json.dumps(payload))
                    self.assertEqual(self.settled_events(since), [(DEEP_LINK, forwarded)])
                    self.wait_shown()

    def test_anything_else_is_dropped_and_changes_no_window(self):
        payloads = ['["a/b"]', '[""]', '[1]', '["tolvaro://a", 2]', '"tolvaro://a"', "null",
                    '{"url": "tolvaro://a"}', '[["tolvaro://a"]]', "[null]"]
        self.focus_other()
        since = self.mark()
        for payload in payloads:
            with self.subTest(payload=payload):
                self.emit_from_page(NEW_URL, payload)
        self.assertEqual(self.settled_events(since), [])
        self.assertEqual(self.h.active_window(), self.standin_window)
        self.hide_main()
        self.emit_from_page(NEW_URL, '["a/b"]')
        self.assertEqual(self.settled_events(since), [])
        self.assertEqual(self.props().map_state, "IsUnMapped")

    def test_a_launch_without_an_address_has_no_current_url(self):
        self.assertIsNone(self.h.page("main").eval(
            "return await tolvaroDesktop.deepLink.getCurrent()"))

    def test_a_second_launch_with_one_address_forwards_it_and_brings_the_main_window_forward(self):
        cases = [
            (["tolvaro://room/7"], [(DEEP_LINK, ["tolvaro://room/7"])]),
            (["TOLVARO://Chat/a b"], [(DEEP_LINK, ["tolvaro://Chat/a%20b"])]),
            ([], []),
            (["tolvaro://a", "tolvaro://b"], []),
            (["--flag", "tolvaro://a"], []),
            (["https://example.com/"], []),
            (["tolvaro"], []),
        ]
        for args, events in cases:
            with self.subTest(args=args):
                self.focus_other()
                since = self.mark()
                second = self.h.launch(args)
                self.assertEqual(second.wait_exit(10), 0, second.stderr_text())
                self.wait_shown()
                self.assertEqual(self.settled_events(since), events)
        self.assertTrue(self.program.running)
        self.assertIsNone(self.h.page("main").eval(
            "return await tolvaroDesktop.deepLink.getCurrent()"))

    def test_a_link_the_desktop_opens_reaches_the_running_program(self):
        # The first start registered the scheme in the temporary home's desktop database, so
        # the desktop starts the program with the link, which hands it over.
        self.focus_other()
        since = self.mark()
        done = subprocess.run(["gio", "open", "tolvaro://chat/42?from=mail"], env=self.h.env,
                              capture_output=True, text=True, timeout=20)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.wait_events(since, (DEEP_LINK, ["tolvaro://chat/42?from=mail"]), timeout=20)
        self.wait_shown()
        self.assertEqual(self.settled_events(since), [(DEEP_LINK, ["tolvaro://chat/42?from=mail"])])


class LaunchAddressTest(DesktopCase):
    launch_args = ("tolvaro://room/42",)

    def test_the_first_address_is_current_and_never_an_event(self):
        page = self.h.page("main")
        self.assertEqual(page.eval("return await tolvaroDesktop.deepLink.getCurrent()"),
                         ["tolvaro://room/42"])
        self.assertEqual(page.eval(invoke("plugin:deep-link|get_current")),
                         ["tolvaro://room/42"])
        self.assertEqual(self.settled_events(0), [])
        self.assertEqual(self.h.events(DEEP_LINK), [])


def exec_argument(path):
    """An Exec argument as the Desktop Entry Specification writes it: quoted when it holds a
    reserved character ('"', '`', '$' and '\\' escaped inside), '%' doubled, then the escapes of a
    string value (a backslash doubled)."""
    text = path.replace("%", "%%")
    if any(c in text for c in " \t\n\"'\\><~|&;$*?#`()"):
        text = '"' + "".join("\\" + c if c in '"`$\\' else c for c in text) + '"'
    return text.replace("\\", "\\\\")


class RegistrationTest(unittest.TestCase):
    """The scheme's desktop entry and the desktop's database tools, each case a program of its
    own (the registration runs once, at start-up)."""

    def setUp(self):
        if not program_path():
            self.skipTest("TOLVARO_BIN does not name an executable program")
        self.h = Harness.for_test(self)
        self.applications = os.path.join(self.h.env["XDG_DATA_HOME"], "applications")

    def start(self, program=None):
        program = self.h.launch(program=program)
        self.addCleanup(lambda: program.running and program.kill())
        self.h.wait_page("main", timeout=20)
        return program

    def fake_tool(self, name):
        """A tool on PATH before the real one that records its arguments and whether the entry
        was there when it ran."""
        path = self.h.path("bin", name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n"
                    f"log={self.h.path('tools.log')}\n"
                    f"[ -f '{self.applications}/{ENTRY}' ] && entry=yes || entry=no\n"
                    'printf \'%s\\n\' "$(basename "$0") entry=$entry $*" >> "$log"\n')
        os.chmod(path, 0o755)

    def test_the_entry_names_the_program_and_the_tools_run_after_it_is_written(self):
        # A copy of the program in a folder whose name needs the entry's quoting rules.
        folder = self.h.path("opt", 'Tolvaro "apps" $HOME 100%')
        os.makedirs(folder)
        copy = os.path.join(folder, "tolvaro-desktop")
        shutil.copy2(program_path(), copy)
        for tool in ("update-desktop-database", "xdg-mime"):
            self.fake_tool(tool)
        self.start(program=copy)
        with open(os.path.join(self.applications, ENTRY)) as f:
            entry = f.read()
        self.assertEqual(entry.splitlines(), [
            "[Desktop Entry]", "Type=Application", "Name=Tolvaro",
            f"Exec={exec_argument(copy)} %u", "NoDisplay=true",
            "MimeType=x-scheme-handler/tolvaro;"])
        with open(self.h.path("tools.log")) as f:
            self.assertEqual(f.read().splitlines(), [
                f"update-desktop-database entry=yes {self.applications}",
                f"xdg-mime entry=yes default {ENTRY} x-scheme-handler/tolvaro"])
        # What a desktop makes of the Exec line: the copy's path as the one argument before %u.
        keys = GLib.KeyFile()
        keys.load_from_data(entry, len(entry.encode()), GLib.KeyFileFlags.NONE)
        ok, argv = GLib.shell_parse_argv(keys.get_string("Desktop Entry", "Exec"))
        self.assertEqual([a.replace("%%", "%") for a in argv], [copy, "%u"])

    def test_a_later_start_runs_no_tool_once_the_desktop_knows_the_entry(self):
        # Wrappers that note each run, then run the real tool.
        for tool in ("update-desktop-database", "xdg-mime"):
            path = self.h.path("bin", tool)
            with open(path, "w") as f:
                f.write(f"#!/bin/sh\necho \"$(basename \"$0\") $*\" >> {self.h.path('tools.log')}\n"
                        f"exec /usr/bin/{tool} \"$@\"\n")
            os.chmod(path, 0o755)
        seen = None
        for start in range(3):
            program = self.h.launch()
            seen = self.h.wait_page("main", timeout=20, newer_than=seen)
            program.terminate(5)
            with open(self.h.path("tools.log")) as f:
                self.assertEqual(f.read().splitlines(), [
                    f"update-desktop-database {self.applications}",
                    f"xdg-mime default {ENTRY} x-scheme-handler/tolvaro"],
                    f"start {start + 1}")
        done = subprocess.run(["/usr/bin/xdg-mime", "query", "default", "x-scheme-handler/tolvaro"],
                              env=self.h.env, capture_output=True, text=True, timeout=10)
        self.assertEqual(done.stdout.strip(), ENTRY, done.stderr)
        # A default that another program took over is taken back at the next start.
        with open(os.path.join(self.h.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/tolvaro=other.desktop\n")
        program = self.h.launch()
        self.h.wait_page("main", timeout=20, newer_than=seen)
        program.terminate(5)
        with open(self.h.path("tools.log")) as f:
            self.assertEqual(len(f.read().splitlines()), 4)
        done = subprocess.run(["/usr/bin/xdg-mime", "query", "default", "x-scheme-handler/tolvaro"],
                              env=self.h.env, capture_output=True, text=True, timeout=10)
        self.assertEqual(done.stdout.strip(), ENTRY, done.stderr)

    def test_the_real_tools_make_the_program_the_default_handler(self):
        self.start()
        wait_until(lambda: os.path.exists(os.path.join(self.applications, "mimeinfo.cache")), 5,
                   "the desktop database")
        with open(os.path.join(self.applications, "mimeinfo.cache")) as f:
            self.assertIn(f"x-scheme-handler/tolvaro={ENTRY};", f.read().splitlines())
        done = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/tolvaro"],
                              env=self.h.env, capture_output=True, text=True, timeout=10)
        self.assertEqual(done.stdout.strip(), ENTRY, done.stderr)


if __name__ == "__main__":
    unittest.main()
