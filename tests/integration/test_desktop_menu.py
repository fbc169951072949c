# The menu bar through the real program: accelerators and keyboard navigation of the GTK menu bar
# in the main window and in the mini keypad, the words the page receives, reload and force reload.
import unittest

from desktop_support import KEYPAD_TITLE, DesktopCase, invoke

MENU = "desktop://menu"
HOTKEY = "desktop://hotkey"

# What the keyboard reaches in each menu, in order: separators are skipped, and the toolkit's
# close-window, undo, redo, fullscreen, minimize and maximize have no entry on this desktop.
MENUS = [
    ("File", ["New Call", "New Chat", "Sign Out"]),
    ("Edit", ["Cut", "Copy", "Paste", "Select All"]),
    ("View", ["Reload", "Force Reload", "Zoom In", "Zoom Out", "Actual Size"]),
    ("Call", ["Open Keypad", "Show Mini Keypad", "Toggle Mute", "Hang Up"]),
    ("Window", []),
    ("Help", ["Tolvaro Help", "Report a Bug", "About Tolvaro"]),
]

# Every own item that sends a word, and the word.
SENDING_ITEMS = [
    (("File", "New Call"), "open-keypad"),
    (("File", "New Chat"), "new-chat"),
    (("File", "Sign Out"), "sign-out"),
    (("View", "Zoom In"), "zoom-in"),
    (("View", "Zoom Out"), "zoom-out"),
    (("View", "Actual Size"), "zoom-reset"),
    (("Call", "Open Keypad"), "open-keypad"),
    (("Call", "Show Mini Keypad"), "mini-keypad"),
    (("Call", "Toggle Mute"), "toggle-mute"),
    (("Call", "Hang Up"), "hang-up"),
    (("Help", "Tolvaro Help"), "open-docs"),
    (("Help", "Report a Bug"), "report-bug"),
    (("Help", "About Tolvaro"), "about"),
]


def menu_keys(menu, label):
    """The keys that choose an item: F10 opens "File" with nothing selected, Right moves to the
    next menu, Down selects the next item, Return chooses it."""
    titles = [title for title, _ in MENUS]
    labels = dict(MENUS)[menu]
    return (["F10"] + ["Right"] * titles.index(menu) + ["Down"] * (labels.index(label) + 1)
            + ["Return"])


class MenuBarTest(DesktopCase):
    def setUp(self):
        self.restore_main()

    def press_and_settle(self, *chords, awaited=()):
        """Presses the chords, then Ctrl+= ("zoom-in"). Once that word has arrived, the earlier
        chords have been handled by the window (key events reach it in order). Returns the
        events after the mark, the final "zoom-in" left out. Events from the hotkey listener's
        own thread keep no order with the window's: wait for those in `awaited`."""
        since = self.mark()
        self.h.key(*chords, "ctrl+equal")
        self.wait_events(since, *awaited, (MENU, "zoom-in"))
        events = self.settled_events(since)
        self.assertIn((MENU, "zoom-in"), events)
        events.remove((MENU, "zoom-in"))
        return events

    def test_accelerators_send_their_words(self):
        cases = [("ctrl+equal", "zoom-in"), ("ctrl+minus", "zoom-out"), ("ctrl+0", "zoom-reset")]
        for chord, word in cases:
            with self.subTest(chord=chord):
                since = self.mark()
                self.h.key(chord)
                self.wait_events(since, (MENU, word))
                self.assertEqual(self.settled_events(since), [(MENU, word)])

    def test_chords_of_the_global_hotkeys_reach_the_hotkeys_not_the_menu(self):
        # New Call, New Chat and Toggle Mute carry the chords that the global hotkeys hold.
        hotkeys = [(HOTKEY, "keypad"), (HOTKEY, "new-chat"), (HOTKEY, "toggle-mute")]
        events = self.press_and_settle("ctrl+shift+k", "ctrl+shift+n", "ctrl+shift+m",
                                       awaited=hotkeys)
        self.assertEqual(events, hotkeys)

    def test_every_item_through_the_keyboard_sends_its_word_once(self):
        since = self.mark()
        sent = []
        for (menu, label), word in SENDING_ITEMS:
            with self.subTest(item=f"{menu} > {label}"):
                self.h.key(*menu_keys(menu, label))
                sent.append((MENU, word))
                self.wait_events(since, *sent)
        self.assertEqual(self.settled_events(since), [(MENU, word) for _, word in SENDING_ITEMS])
        # "Show Mini Keypad" and "About Tolvaro" only send: no window of the program opened.
        own = [w.title for w in self.h.windows() if w.pid == self.program.pid]
        self.assertEqual(own, ["Tolvaro"])
        self.assertEqual(self.h.hosted.loads("keypad"), [])

    def test_edit_items_deliver_nothing(self):
        keys = [k for label in ("Cut", "Copy", "Paste", "Select All")
                for k in menu_keys("Edit", label)]
        self.assertEqual(self.press_and_settle(*keys), [])
        self.assertTrue(self.program.running)

    def test_reload_keeps_the_address_and_force_reload_replaces_the_entry(self):
        origin = self.h.hosted.origin
        page = self.h.page("main")
        cases = [
            ("Ctrl+R", ["ctrl+r"], "reload"),
            ("View > Reload", menu_keys("View", "Reload"), "reload"),
            ("Ctrl+Shift+R", ["ctrl+shift+r"], "force-reload"),
            ("View > Force Reload", menu_keys("View", "Force Reload"), "force-reload"),
        ]
        for step, (name, keys, kind) in enumerate(cases):
            with self.subTest(name):
                # A page of its own history entry, so a replaced entry shows in the length.
                before = self.h.wait_page("main")
                page.eval(f"location.assign('{origin}/?step={step}'); return null")
                before = self.h.wait_page("main", newer_than=before)
                length = page.eval("return history.length")
                self.restore_main()
                self.h.key(*keys)
                after = self.h.wait_page("main", newer_than=before)
                expected = f"{origin}/?step={step}" if kind == "reload" else f"{origin}/"
                self.assertEqual(after["href"], expected)
                self.assertEqual(page.eval("return history.length"), length)
        # Neither sends an event of its own.
        self.assertEqual([e["payload"] for e in self.h.events(MENU)
                          if e["payload"] in ("reload", "force-reload")], [])


class KeypadMenuBarTest(DesktopCase):
    """The mini keypad shows the same menu bar; what it does acts on the main window."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.h.page("main").eval(invoke("open_mini_keypad"))
        cls.keypad_window = cls.h.find_window(title=KEYPAD_TITLE, program=cls.program)
        cls.keypad_load = cls.h.wait_page("keypad")
        cls.prepare_page("keypad")

    def setUp(self):
        self.h.activate(self.keypad_window)

    def test_reload_and_force_reload_chosen_in_the_keypad_act_on_the_main_window(self):
        origin = self.h.hosted.origin
        cases = [("Ctrl+R", ["ctrl+r"], f"{origin}/?from=keypad"),
                 ("View > Reload", menu_keys("View", "Reload"), f"{origin}/?from=keypad"),
                 ("Ctrl+Shift+R", ["ctrl+shift+r"], f"{origin}/"),
                 ("View > Force Reload", menu_keys("View", "Force Reload"), f"{origin}/")]
        for name, keys, expected in cases:
            with self.subTest(name):
                before = self.h.wait_page("main")
                self.h.page("main").eval(f"location.assign('{origin}/?from=keypad'); return null")
                before = self.h.wait_page("main", newer_than=before)
                self.h.activate(self.keypad_window)
                self.h.key(*keys)
                self.assertEqual(self.h.wait_page("main", newer_than=before)["href"], expected)
        # The keypad's own page stayed as it first loaded.
        self.assertEqual(len(self.h.hosted.loads("keypad")), 1)

    def test_items_chosen_in_the_keypad_reach_every_page(self):
        self.prepare_page("main")
        main_since, keypad_since = self.mark("main"), self.mark("keypad")
        self.h.key("ctrl+equal", *menu_keys("Help", "About Tolvaro"))
        expected = [(MENU, "zoom-in"), (MENU, "about")]
        for role, since in (("main", main_since), ("keypad", keypad_since)):
            self.wait_events(since, *expected, role=role)
        self.assertEqual(self.settled_events(main_since, "main"), expected)
        self.assertEqual(self.settled_events(keypad_since, "keypad"), expected)


if __name__ == "__main__":
    unittest.main()
