# Integration tests of the program's start: the main window and its page, the start page at the
# local origin, and how the process ends (exit codes and standard error).
import json
import os
import unittest
from collections import Counter

from harness import Harness, require_program, wait_until
from harness_proc import describe, process_table

SCREEN = (1920, 1200)  # the harness's Xvfb screen
SERVICES = ("autostart", "deepLink", "globalShortcut", "notification", "opener", "process",
            "updater")
START_PAGE_BACKGROUND = (0x0B, 0x12, 0x20)
START_PAGE_TEXT = (0xE6, 0xED, 0xF7)


def close_to(pixel, colour, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def frame_extents(props):
    """(left, right, top, bottom) of the window manager's frame around the window."""
    values = props.raw.get("_NET_FRAME_EXTENTS", [""])[0]
    parts = [int(v) for v in values.split(",") if v.strip().isdigit()]
    return tuple(parts) if len(parts) == 4 else (0, 0, 0, 0)


def live_helpers(program):
    """Processes still alive in the program's session, the program itself left out."""
    return [(pid, describe(pid)) for pid, (_, state, _, session) in process_table().items()
            if session == program.pid and pid != program.pid and state != "Z"]


class StartupCase(unittest.TestCase):
    def setUp(self):
        require_program(self)
        self.h = Harness.for_test(self)

    def start(self, **env):
        """Launches the program and waits for its main window and the hosted page in it."""
        program = self.h.launch(env_extra=env)
        page = self.h.wait_page("main", timeout=20)
        window = self.h.find_window(title="Tolvaro", program=program)
        return program, page, window


class MainWindowTest(StartupCase):
    def test_the_main_window_opens_centred_at_its_size_and_resizes_down_to_its_minimum(self):
        program, _, window = self.start()
        props = self.h.xprop(window)
        self.assertEqual(props.title, "Tolvaro")
        x, y, width, height = props.geometry
        # The sizes are the whole window's, its menu bar included.
        self.assertEqual((width, height), (1440, 900))
        self.assertEqual(props.min_size, (1024, 680))
        self.assertIsNone(props.max_size)
        # Centred: the program places the window itself (the window manager would put it in a
        # corner), in the middle of the screen, give or take the frame around it.
        self.assertTrue(any(line.startswith("program specified location")
                            for line in props.raw.get("WM_NORMAL_HINTS", [])), props.raw)
        left, right, top, bottom = frame_extents(props)
        self.assertLessEqual(abs(x + width / 2 - SCREEN[0] / 2), max(left, right) + 1,
                             props.geometry)
        self.assertLessEqual(abs(y + height / 2 - SCREEN[1] / 2), max(top, bottom) + 1,
                             props.geometry)
        # Resizable: the user may make it smaller, but not below the minimum.
        self.assertIn("_NET_WM_ACTION_RESIZE", props.raw.get("_NET_WM_ALLOWED_ACTIONS", [""])[0])
        for asked, expected in (((1200, 800), (1200, 800)), ((700, 400), (1024, 680))):
            with self.subTest(asked=asked):
                self.h.x11.run("xdotool", "windowsize", str(window), *map(str, asked))
                wait_until(lambda: self.h.xprop(window).geometry[2:] == expected, 5,
                           lambda: f"size {expected}; it is {self.h.xprop(window).geometry[2:]}")
        self.assertTrue(program.running)

    def test_the_hosted_page_loads_with_the_page_interface_and_nothing_on_stderr(self):
        program, page, _ = self.start()
        self.assertEqual(page["href"], self.h.hosted.origin + "/")
        self.assertTrue(page["hasDesktop"])
        self.assertTrue(page["topLevel"])
        self.assertIsNone(page["listenError"])
        services = self.h.page("main").eval(f"""
            const api = window.tolvaroDesktop;
            const found = {{}};
            for (const name of {json.dumps(SERVICES)}) {{
              const d = Object.getOwnPropertyDescriptor(api, name);
              found[name] = d ? {{type: typeof d.value, writable: !!d.writable}} : null;
            }}
            return found;""")
        self.assertEqual(services, {name: {"type": "object", "writable": False}
                                    for name in SERVICES})
        # The setup step, three hotkey registrations included, ran before the page could load;
        # a failed registration would have been reported on standard error.
        self.assertEqual((program.stdout_text(), program.stderr_text()), ("", ""))
        self.assertTrue(program.running)


class StartPageTest(StartupCase):
    def test_the_local_origin_shows_the_start_page_until_the_hosted_page_answers(self):
        program, page, window = self.start()
        for path in ("/", "/any/path"):
            with self.subTest(path=path):
                self.h.hosted.hold("/")
                self.h.page("main").eval(
                    f"setTimeout(() => {{ location.href = 'tolvaro-app://localhost{path}'; }}, 50);"
                    "return null;")
                # The start page sends the browser on to the hosted page at once, which waits.
                self.h.hosted.wait_held("/", timeout=10)
                self.wait_for_start_page(window)
                self.h.hosted.release("/")
                page = self.h.wait_page("main", timeout=10, newer_than=page)
                self.assertEqual(page["href"], self.h.hosted.origin + "/")
        self.assertTrue(program.running)

    def wait_for_start_page(self, window):
        """Waits until the window shows the start page: its background fills the window and
        light text stands in the middle."""
        seen = {}

        def shown():
            shot = self.h.screenshot(window)
            middle = Counter(shot.pixel(x, y)
                             for y in range(shot.height // 2 - 80, shot.height // 2 + 80, 2)
                             for x in range(shot.width // 2 - 200, shot.width // 2 + 200, 2))
            seen["middle"] = middle.most_common(6)
            background = middle[START_PAGE_BACKGROUND] / sum(middle.values())
            light = sum(n for colour, n in middle.items() if close_to(colour, START_PAGE_TEXT, 12))
            edges = {shot.pixel(x, y) for x in (1, shot.width // 2, shot.width - 2)
                     for y in (shot.height * 3 // 4, shot.height - 2)}
            seen["edges"] = edges
            return background > 0.8 and light > 10 and edges == {START_PAGE_BACKGROUND}
        wait_until(shown, 10, lambda: f"the start page on screen; colours in the middle "
                   f"{seen.get('middle')}, near the edges {seen.get('edges')}")

    def test_a_page_of_the_local_origin_may_call_the_shell_commands(self):
        self.skipTest("the local origin serves only the embedded start page, whose own script "
                      "calls no command and which no test code can reach; the manifest's unit "
                      "tests cover the access decision for the local origin")


class ExitCodeTest(StartupCase):
    def test_closing_the_main_window_or_quit_app_ends_with_0(self):
        def close_window(window):
            self.h.close_window(window)

        def quit_app(window):
            # Called a little after the snippet has answered: the process may end before the
            # page hears the command's own answer.
            self.h.page("main").eval(
                "setTimeout(() => window.tolvaroDesktop.core.invoke('quit_app', {}), 100);"
                "return null")

        for name, end in (("closing the last window", close_window), ("quit_app", quit_app)):
            with self.subTest(name):
                program, _, window = self.start()
                end(window)
                self.assertEqual(program.wait_exit(10), 0)
                self.assertEqual(program.stderr_text(), "")
                # The web engine's helper processes end with the program.
                wait_until(lambda: not live_helpers(program), 10,
                           lambda: f"the helpers to end: {live_helpers(program)}")

    def test_without_a_usable_display_start_up_fails_before_any_window_or_service(self):
        # An instance runs already: a launch that reached the single-instance service would hand
        # over and end with 0, so 101 shows that it stopped before.
        first, _, _ = self.start()
        dead = ":" + str(next(n for n in range(250, 1000)
                              if not os.path.exists(f"/tmp/.X11-unix/X{n}")
                              and not os.path.exists(f"/tmp/.X{n}-lock")))
        for display in (None, dead):
            with self.subTest(DISPLAY=display):
                program = self.h.launch(env_extra={"DISPLAY": display})
                self.assertEqual(program.wait_exit(20), 101)
                self.assertIn("failed to start the window layer: cannot open display: " +
                              (display or ""), program.stderr_text())
        self.assertEqual(len(self.h.x11.client_windows()), 1)
        self.assertTrue(first.running)

    def test_a_failing_setup_step_is_fatal(self):
        # The tray keeps its icon file in a private directory under the runtime directory; a
        # runtime directory that is no directory makes installing the tray fail.
        not_a_directory = self.h.path("runtime-file")
        with open(not_a_directory, "w"):
            pass
        program = self.h.launch(env_extra={"XDG_RUNTIME_DIR": not_a_directory})
        self.assertEqual(program.wait_exit(20), 101)
        self.assertRegex(program.stderr_text(),
                         "Failed to setup app: error encountered during setup hook: cannot "
                         f"create the directory {not_a_directory}/[^:]+: Not a directory "
                         "\\(os error 20\\)")
        self.assertEqual(self.h.tray_items(), [])


if __name__ == "__main__":
    unittest.main()
