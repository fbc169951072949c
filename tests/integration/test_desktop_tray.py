# The tray icon through the real program: its item on the bus, its menu, what each menu entry
# does to the windows and the page, the tooltip and the launcher badge that follow the unread
# count, and quitting.
import os
import unittest

import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

from desktop_support import KEYPAD_TITLE, DesktopCase, invoke
from harness import wait_until

MENU = "desktop://menu"
EM_DASH = "\u2014"


class TrayTest(DesktopCase):
    with_standin = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.item = cls.h.wait_tray_item()
        # Read before any test changes it.
        cls.first_properties = cls.h.tray_properties(cls.item)

    def setUp(self):
        if self.h.x11.matching(title=KEYPAD_TITLE, visible=False):
            self.close_keypad()
        self.restore_main()

    def set_unread(self, count):
        self.assertIsNone(self.h.page("main").eval(invoke("set_unread_badge", {"count": count})))

    def badge_updates_from_now(self):
        self._badge_seen = len(self.h.launcher_updates())

    def wait_badge(self, count, visible):
        """The next launcher update, which must show `count` (or hide the badge). An update
        carries only what changed since the one before it."""
        def next_update():
            updates = self.h.launcher_updates()
            return updates[self._badge_seen] if len(updates) > self._badge_seen else None
        update = wait_until(next_update, 10, f"a launcher update for {count}")
        self._badge_seen += 1
        props = update["properties"]
        self.assertEqual(update["app_uri"], "application://Tolvaro.desktop")
        self.assertEqual(props.get("count-visible", visible), visible, update)
        if visible:
            self.assertEqual(props.get("count"), count, update)
            self.assertEqual(update["types"]["count"], "x")
        return update

    def description(self):
        return self.h.tray_properties(self.item)["IconAccessibleDesc"]

    def test_the_item_registers_with_its_id_menu_and_tooltip(self):
        props = self.first_properties
        self.assertEqual((props["Id"], props["Status"], props["Category"]),
                         ("tolvaro-tray", "Active", "ApplicationStatus"))
        self.assertEqual(props["IconAccessibleDesc"], "Tolvaro")
        entries = [("---" if e["type"] == "separator" else e["label"], e["enabled"],
                    e["children"], e["toggle_type"], e["shortcut"])
                   for e in self.h.tray_menu(self.item) if e["visible"]]
        self.assertEqual([e[0] for e in entries],
                         ["Open Tolvaro", "Open Keypad", "Mini Keypad", "Toggle Mute", "---",
                          "Sign Out", "---", "Quit Tolvaro"])
        # Every entry enabled, none with a submenu, a check mark or an accelerator.
        self.assertEqual({e[1:] == (True, [], "", None) for e in entries}, {True})

    def assert_hidden_not_minimised(self):
        # A minimised window is unmapped too: a hidden one has left the window manager's care.
        props = self.props()
        self.assertEqual(props.map_state, "IsUnMapped")
        self.assertIn(props.wm_state, (None, "Withdrawn"), props)
        self.assertNotIn("_NET_WM_STATE_HIDDEN", props.net_wm_state, props)

    def test_the_tray_host_gets_the_tray_image(self):
        # The host finds the image by the item's theme path and icon name: that file holds the
        # pixels of icons/tray.png, rows in order and each pixel red, green, blue, alpha.
        props = self.first_properties
        path = os.path.join(props["IconThemePath"], props["IconName"] + ".png")
        shown = GdkPixbuf.Pixbuf.new_from_file(path)
        source = GdkPixbuf.Pixbuf.new_from_file(
            os.path.join(os.environ["TOLVARO_SOURCE_DIR"], "icons", "tray.png"))

        def rgba_rows(pixbuf):
            pixbuf = pixbuf.add_alpha(False, 0, 0, 0)
            data, stride, width = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_width()
            return [bytes(data[y * stride:y * stride + width * 4])
                    for y in range(pixbuf.get_height())]
        self.assertEqual((shown.get_width(), shown.get_height()),
                         (source.get_width(), source.get_height()))
        self.assertTrue(rgba_rows(shown) == rgba_rows(source), "the image differs from tray.png")

    def test_open_toggles_the_main_window(self):
        self.h.click_tray_item("Open Tolvaro")  # visible and focused: hidden
        self.wait_hidden()
        self.assert_hidden_not_minimised()
        self.assertTrue(self.program.running)
        self.h.click_tray_item("Open Tolvaro")  # hidden: shown and focused
        self.wait_shown()
        self.focus_other()
        self.h.click_tray_item("Open Tolvaro")  # visible, another window focused: forward
        self.wait_shown()
        self.assertEqual(self.props().map_state, "IsViewable")

    def test_keypad_and_sign_out_show_the_main_window_then_send(self):
        for label, word in (("Open Keypad", "open-keypad"), ("Sign Out", "sign-out")):
            with self.subTest(label):
                self.hide_main()
                since = self.mark()
                self.h.click_tray_item(label)
                self.wait_shown()
                self.wait_events(since, (MENU, word))
                self.assertEqual(self.settled_events(since), [(MENU, word)])

    def test_toggle_mute_sends_and_leaves_a_hidden_main_window_hidden(self):
        self.hide_main()
        since = self.mark()
        self.h.click_tray_item("Toggle Mute")
        self.wait_events(since, (MENU, "toggle-mute"))
        self.assertEqual(self.settled_events(since), [(MENU, "toggle-mute")])
        self.assertEqual(self.props().map_state, "IsUnMapped")

    def test_mini_keypad_opens_the_keypad_window_and_brings_it_forward(self):
        since = self.mark()
        self.h.click_tray_item("Mini Keypad")
        keypad = self.h.find_window(title=KEYPAD_TITLE, program=self.program)
        self.assertEqual(self.h.wait_page("keypad")["href"],
                         f"{self.h.hosted.origin}/keypad?mode=mini")
        self.focus_other()
        self.h.click_tray_item("Mini Keypad")  # open already: forward, no second window
        self.wait_active(keypad)
        self.assertEqual(len(self.h.x11.matching(title=KEYPAD_TITLE, visible=False)), 1)
        self.assertEqual(len(self.h.hosted.loads("keypad")), 1)
        self.assertEqual(self.settled_events(since), [])

    def test_tooltip_and_badge_follow_the_unread_count(self):
        self.badge_updates_from_now()
        cases = [
            (3, f"Tolvaro {EM_DASH} 3 unread", True),
            (0, "Tolvaro", False),
            (4294967295, f"Tolvaro {EM_DASH} 4294967295 unread", True),
            (1, f"Tolvaro {EM_DASH} 1 unread", True),
            (0, "Tolvaro", False),
        ]
        for count, tooltip, visible in cases:
            with self.subTest(count=count):
                self.set_unread(count)
                self.assertEqual(self.description(), tooltip)
                self.wait_badge(count, visible)

    def test_a_repeated_count_and_a_hidden_main_window_keep_the_badge(self):
        self.set_unread(0)
        self.badge_updates_from_now()
        self.set_unread(7)
        self.wait_badge(7, True)
        # The launcher is told only what changed, so the second 7 sends nothing; both calls
        # still answer and leave tooltip and badge as they were.
        self.set_unread(7)
        self.assertEqual(self.description(), f"Tolvaro {EM_DASH} 7 unread")
        self.hide_main()
        self.set_unread(12)
        self.wait_badge(12, True)  # the 12 comes right after the 7: the second 7 changed nothing
        self.assertEqual(self.description(), f"Tolvaro {EM_DASH} 12 unread")
        self.set_unread(0)
        self.wait_badge(0, False)
        self.assertEqual(self.props().map_state, "IsUnMapped")


class KeypadOnlyTest(DesktopCase):
    """The main window closed while the mini keypad keeps the program running: nothing re-creates
    the main window, and what is sent to the pages reaches the keypad's page."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.h.page("main").eval(invoke("open_mini_keypad"))
        cls.keypad_window = cls.h.find_window(title=KEYPAD_TITLE, program=cls.program)
        cls.h.wait_page("keypad")
        cls.prepare_page("keypad")
        cls.h.close_window(cls.main_window)
        wait_until(lambda: not cls.h.x11.matching(title="Tolvaro", visible=False), 5,
                   "the main window to close")

    def setUp(self):
        self.assertTrue(self.program.running)
        self.h.activate(self.keypad_window)

    def tearDown(self):
        self.assertEqual(self.h.x11.matching(title="Tolvaro", visible=False), [])

    def test_tray_items_send_to_the_keypad_and_open_nothing(self):
        since = self.mark("keypad")
        for label in ("Open Tolvaro", "Open Keypad", "Toggle Mute", "Sign Out"):
            self.h.click_tray_item(label)
        self.wait_events(since, (MENU, "sign-out"), role="keypad")
        self.assertEqual(self.settled_events(since, "keypad"),
                         [(MENU, "open-keypad"), (MENU, "toggle-mute"), (MENU, "sign-out")])

    def test_hotkeys_and_deep_links_still_reach_the_keypad(self):
        since = self.mark("keypad")
        self.h.key("ctrl+shift+k")
        self.wait_events(since, ("desktop://hotkey", "keypad"), role="keypad")
        self.emit_from_page("deep-link://new-url", '["tolvaro://a/b"]', role="keypad")
        self.assertEqual(self.settled_events(since, "keypad"),
                         [("desktop://hotkey", "keypad"), ("desktop://deep-link",
                                                           ["tolvaro://a/b"])])

    def test_reload_without_a_main_window_does_nothing(self):
        since = self.mark("keypad")
        self.h.key("ctrl+r", "ctrl+shift+r", "ctrl+equal")
        self.wait_events(since, (MENU, "zoom-in"), role="keypad")
        self.assertEqual(self.settled_events(since, "keypad"), [(MENU, "zoom-in")])
        self.assertEqual(len(self.h.hosted.loads("keypad")), 1)


class TrayQuitTest(DesktopCase):
    """Each case starts a program of its own: quitting ends it."""

    def test_quit_exits_with_code_zero(self):
        for keypad_open in (False, True):
            with self.subTest(keypad_open=keypad_open):
                program = self.program if not keypad_open else self.h.launch()
                if keypad_open:
                    load = self.h.wait_page("main", newer_than=self.main_load)
                    self.h.page("main").eval(invoke("open_mini_keypad"))
                    self.h.find_window(title=KEYPAD_TITLE, program=program)
                    self.assertTrue(load)
                self.h.click_tray_item("Quit Tolvaro", item=self.h.wait_tray_item())
                self.assertEqual(program.wait_exit(10), 0, program.stderr_text())
                wait_until(lambda: not self.h.tray_items(), 5, "the tray item to go away")


if __name__ == "__main__":
    unittest.main()
