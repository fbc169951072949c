# The mini keypad: opened and closed by the page's commands, its window as the window manager
# sees it, its page and what that page may call.
import unittest

from program_case import API, ProgramCase, wait_until

TITLE = "Tolvaro Keypad"
KEYPAD_COLOUR = (0x60, 0x40, 0xC0)  # the fixture page's colour for the keypad role
NO_UPDATE = {"available": False, "version": None, "notes": None}
ANSWER_ROUNDS = 6


class KeypadCase(ProgramCase):
    def keypads(self, title=TITLE):
        """Ids of the managed keypad windows, mapped or not. The window manager's client list is
        read, not the window tree, which a window that is going away can cut short."""
        return [w.window_id for w in self.h.windows() if w.title == title]

    def wait_gone(self):
        wait_until(lambda: not self.keypads(), 10, "the keypad window to go")

    def open_keypad(self, role="main"):
        before = self.h.hosted.last_load("keypad")
        self.assertIsNone(self.invoke("open_mini_keypad", role=role))
        load = self.h.wait_page("keypad", newer_than=before)
        return self.h.find_window(title=TITLE, program=self.program), load

    def settle(self):
        """Round trips through the main loop and both pages, so that a close the program has
        queued has taken effect."""
        for _ in range(2):
            self.invoke("get_autostart")
        if self.keypads():
            self.h.page("keypad").eval("return null")
            self.invoke("get_autostart")


class KeypadTest(KeypadCase):
    def setUp(self):
        self.assertIsNone(self.invoke("close_mini_keypad"))
        self.wait_gone()

    def test_window_and_page(self):
        window, load = self.open_keypad()
        self.assertEqual(load["href"], self.h.hosted.origin + "/keypad?mode=mini")
        self.assertTrue(load["hasDesktop"])
        self.assertIsNone(load["listenError"])
        props = self.h.xprop(window)
        self.assertEqual(props.pid, self.program.pid)
        for state in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                      "_NET_WM_STATE_SKIP_PAGER"):
            self.assertIn(state, props.net_wm_state)
        self.assertNotIn("_NET_WM_STATE_BELOW", props.net_wm_state)
        # The menu bar above the page: the top rows are not the page's colour, the bottom ones are.
        def painted():
            shot = self.h.screenshot(window)
            return shot if shot.pixel(5, shot.height - 5) == KEYPAD_COLOUR else None
        shot = wait_until(painted, 10, "the keypad page to be painted")
        self.assertNotEqual(shot.pixel(5, 5), KEYPAD_COLOUR)
        self.assertEqual(len(self.keypads()), 1)

    # The sizes are the whole window's, menu bar included.
    def test_window_size_includes_the_menu_bar(self):
        window, _ = self.open_keypad()
        props = self.h.xprop(window)
        self.assertEqual(props.geometry[2:], (360, 560))
        self.assertEqual((props.min_size, props.max_size), ((320, 480), (420, 640)))

    def test_opening_twice_leaves_one_keypad(self):
        window, load = self.open_keypad()
        self.assertIsNone(self.invoke("open_mini_keypad"))
        self.assertIsNone(self.invoke("open_mini_keypad", role="keypad"))
        self.settle()
        self.assertEqual(self.keypads(), [window])
        # A minimised keypad is brought back and given the focus.
        self.h.minimize(window)
        self.assertIsNone(self.invoke("open_mini_keypad"))
        wait_until(lambda: self.h.xprop(window).wm_state == "Normal", 5, "the keypad restored")
        wait_until(lambda: self.h.active_window() == window, 5, "the keypad to have the focus")
        self.assertEqual(self.h.hosted.last_load("keypad")["seq"], load["seq"], "page reloaded")

    # Openbox gives a new window that skips the taskbar no focus of its own accord: the keypad
    # asks for it again once it is on the screen, on each first open.
    def test_a_new_keypad_takes_the_focus(self):
        main = self.h.find_window(title="Tolvaro", program=self.program)
        for _ in range(2):
            self.h.activate(main)
            window, _ = self.open_keypad()
            wait_until(lambda: self.h.active_window() == window, 5,
                       "the new keypad to have the focus")
            self.assertIsNone(self.invoke("close_mini_keypad"))
            self.wait_gone()

    def test_close_and_close_without_a_keypad(self):
        self.open_keypad()
        self.assertIsNone(self.invoke("close_mini_keypad"))
        self.wait_gone()
        self.assertIsNone(self.invoke("close_mini_keypad"))
        # A new keypad loads its page afresh, and closes on its own page's call too.
        self.open_keypad()
        self.h.page("keypad").eval(
            f"{API}.core.invoke('close_mini_keypad').catch(() => {{}}); return null")
        self.wait_gone()
        self.h.find_window(title="Tolvaro", program=self.program)  # the main window stays

    # The window layer closes a window only once its page has taken the answers sent before.
    def test_the_keypad_page_gets_its_answer_before_it_closes(self):
        # The answer and the close race each other, so one round proves little: each of several
        # rounds must bring the answer.
        for _ in range(ANSWER_ROUNDS):
            self.open_keypad()
            # The page reports the answer with a beacon, which outlives the page once sent.
            self.h.page("keypad").eval(f"""
              {API}.core.invoke('close_mini_keypad').then((value) => navigator.sendBeacon(
                  '/__report', JSON.stringify({{kind: 'event', event: 'close-answer',
                                                role: 'keypad', payload: value}})));
              return null""")
            self.wait_gone()
            event = self.h.wait_event("close-answer", role="keypad", timeout=2)
            self.assertIsNone(event["payload"])

    # A show that comes while a close is still queued cancels that close.
    def test_close_then_open_in_one_turn_leaves_a_keypad(self):
        self.open_keypad()
        self.assertEqual(self.h.page("main").eval(f"""
          const closed = {API}.core.invoke('close_mini_keypad');
          const opened = {API}.core.invoke('open_mini_keypad');
          return [await closed, await opened]"""), [None, None])
        self.settle()
        self.assertEqual(len(self.keypads()), 1)
        self.assertIsNone(self.h.page("keypad").eval("return null"))

    def test_what_the_keypad_page_may_call(self):
        self.open_keypad()
        self.assertIsInstance(self.invoke("get_autostart", role="keypad"), bool)
        # Admitted to the dispatcher, which then reads the argument.
        self.assertEqual(self.rejection("set_autostart", "{enabled: 1}", role="keypad"),
                         "invalid args `enabled` for command `set_autostart`: "
                         "invalid type: integer `1`, expected a boolean")
        self.h.update_server.respond(204)
        self.assertEqual(self.invoke("check_for_updates", role="keypad"), NO_UPDATE)
        self.assertIsNone(self.invoke("set_unread_badge", "{count: 2}", role="keypad"))
        for command in ("plugin:updater|check", "plugin:autostart|enable"):
            with self.subTest(command=command):
                self.assertEqual(self.rejection(command, role="keypad"),
                                 f"Command {command} not allowed by ACL")


class KeypadLifetimeTest(KeypadCase):
    def test_the_keypad_keeps_the_program_running_after_the_main_window(self):
        main = self.h.find_window(title="Tolvaro", program=self.program)
        keypad, _ = self.open_keypad()
        self.h.close_window(main)
        wait_until(lambda: not self.keypads("Tolvaro"), 10, "the main window to go")
        self.assertIsInstance(self.invoke("get_autostart", role="keypad"), bool)
        self.assertTrue(self.program.running)
        self.h.close_window(keypad)
        self.assertEqual(self.program.wait_exit(10), 0)

    def tearDown(self):
        pass  # this test ends the program


if __name__ == "__main__":
    unittest.main()
