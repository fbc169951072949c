# Integration tests of a further launch of the program while it runs: the new process hands over
# to the running instance and ends, and the running instance brings its main window forward.
import json
import os
import socket
import unittest

from harness import Harness, require_program, wait_until

DEEP_LINK = "tolvaro://call/42?from=test"


def invoke(command, args="{}"):
    return f"return await window.tolvaroDesktop.core.invoke({json.dumps(command)}, {args})"


class SecondLaunchCase(unittest.TestCase):
    def setUp(self):
        require_program(self)
        self.h = Harness.for_test(self)

    def start_first(self, **env):
        program = self.h.launch(env_extra=env)
        self.h.wait_page("main", timeout=20)
        return program, self.h.find_window(title="Tolvaro", program=program)

    def assert_hands_over(self, launches, windows_before):
        """Each of `launches` ends with 0 and writes nothing, and no window appears meanwhile."""
        def all_ended():
            windows = len(self.h.x11.client_windows())
            self.assertLessEqual(windows, windows_before, "a further launch showed a window")
            return all(not launch.running for launch in launches)
        wait_until(all_ended, 20, lambda: "every further launch to end; stderr: " +
                   " | ".join(launch.stderr_text() for launch in launches))
        for launch in launches:
            self.assertEqual((launch.popen.returncode, launch.stderr_text()), (0, ""),
                             launch.argv)

    def assert_forward(self, window):
        def forward():
            props = self.h.xprop(window)
            return (props.wm_state == "Normal" and props.map_state == "IsViewable"
                    and self.h.active_window() == window)
        wait_until(forward, 10, lambda: f"the main window to come forward: "
                   f"{self.h.xprop(window).wm_state}, active {self.h.active_window()}")


class HandOverTest(SecondLaunchCase):
    def test_a_further_launch_brings_the_minimised_main_window_forward(self):
        first, window = self.start_first()
        gone = self.h.path("home", "gone")
        not_utf8 = self.h.path("home", "caf\udce9")
        os.mkdir(not_utf8)
        launches = [
            ("no arguments", {}),
            ("arguments, one of them not UTF-8", {"args": ["--flag", "caf\udce9", DEEP_LINK]}),
            ("a deep link alone", {"args": [DEEP_LINK]}),
            ("an empty argument", {"args": [""]}),
            ("a working directory whose name is not UTF-8", {"cwd": not_utf8}),
            # The launch's working directory is removed before the program starts.
            ("a deleted working directory", {"program": "/bin/sh", "args": [
                "-c", f'mkdir "{gone}" && cd "{gone}" && rmdir "{gone}" && exec "$0" x',
                os.environ["TOLVARO_BIN"]]}),
        ]
        for name, launch in launches:
            with self.subTest(name):
                self.h.minimize(window)
                second = self.h.launch(**launch)
                self.assert_hands_over([second], 1)
                self.assert_forward(window)
        self.assertTrue(first.running)
        self.assertEqual(first.stderr_text(), "")
        # Only the launch whose one argument is a deep link reported it, and the first launch's
        # address (none) stays the current one.
        self.assertIsNone(self.h.page("main").eval(
            "return await window.tolvaroDesktop.deepLink.getCurrent()"))
        self.h.wait_event("desktop://deep-link")
        self.assertEqual([e["payload"] for e in self.h.events("desktop://deep-link")],
                         [[DEEP_LINK]])

    def test_launches_in_quick_succession_each_end_with_0(self):
        first, window = self.start_first()
        self.h.minimize(window)
        launches = [self.h.launch(args=[str(n)]) for n in range(5)]
        self.assert_hands_over(launches, 1)
        self.assert_forward(window)
        self.assertTrue(first.running)

    def test_launches_at_the_same_time_give_one_instance(self):
        # Every launch but one finds the name taken, also while its owner is still starting.
        launches = [self.h.launch() for _ in range(3)]
        wait_until(lambda: sum(launch.running for launch in launches) <= 1, 20,
                   "all launches but one to end")
        running = [launch for launch in launches if launch.running]
        self.assertEqual(len(running), 1)
        self.assert_hands_over([launch for launch in launches if launch not in running], 1)
        self.h.wait_page("main", timeout=20)
        self.h.find_window(title="Tolvaro", program=running[0])
        self.assertEqual(len(self.h.x11.client_windows()), 1)

    def test_with_the_main_window_closed_a_further_launch_brings_nothing_forward(self):
        first, window = self.start_first()
        self.assertIsNone(self.h.page("main").eval(invoke("open_mini_keypad")))
        keypad = self.h.find_window(title="Tolvaro Keypad", program=first)
        self.h.wait_page("keypad", timeout=20)
        self.h.close_window(window)
        wait_until(lambda: window not in self.h.x11.client_windows(), 10,
                   "the main window to close")
        self.h.minimize(keypad)
        second = self.h.launch()
        self.assert_hands_over([second], 1)
        # A round trip through the running instance's event loop: requests that the hand-over
        # made would have been carried out before the keypad's call is answered.
        self.assertFalse(self.h.page("keypad").eval(invoke("get_autostart")))
        self.assertEqual([w.title for w in self.h.windows()], ["Tolvaro Keypad"])
        self.assertEqual(self.h.xprop(keypad).wm_state, "Iconic")
        # The keypad is the last window now: closing it ends the program.
        self.h.close_window(keypad)
        self.assertEqual(first.wait_exit(10), 0)


class NoSessionBusTest(SecondLaunchCase):
    def test_without_a_session_bus_two_launches_run_as_two_instances(self):
        # A socket that nobody listens on any more.
        path = self.h.path("runtime", "dead-bus")
        with socket.socket(socket.AF_UNIX) as dead:
            dead.bind(path)
        env = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + path}
        first, first_window = self.start_first(**env)
        second = self.h.launch(env_extra=env)
        second_window = self.h.find_window(title="Tolvaro", program=second, timeout=20)
        self.assertNotEqual(first_window, second_window)
        wait_until(lambda: len(self.h.hosted.loads("main")) == 2, 20, "both main pages to load")
        self.assertTrue(first.running and second.running)


if __name__ == "__main__":
    unittest.main()
