# The global hotkeys through the real program and a real X server: Ctrl+Shift+K, N and M reach
# the page while another program has the focus or the main window is hidden or minimized, bring
# the main window forward, report a held chord once, ignore the lock keys, and a chord that
# another program holds is reported once on standard error while the others still work.
import time
import unittest

from desktop_support import KEYBOARD, DesktopCase
from harness import wait_until

HOTKEY = "desktop://hotkey"
MENU = "desktop://menu"
CHORDS = [("ctrl+shift+k", "keypad"), ("ctrl+shift+n", "new-chat"),
          ("ctrl+shift+m", "toggle-mute")]
FAILURE_PREFIX = "[tolvaro] failed to register global hotkey "


class HotkeyTest(DesktopCase):
    with_standin = True

    def setUp(self):
        self.restore_main()

    def press(self, chord, word):
        """Presses a chord; waits until the page has its word; returns the events since."""
        since = self.mark()
        self.h.key(chord)
        self.wait_events(since, (HOTKEY, word))
        return self.settled_events(since)

    def test_each_chord_reaches_the_page_and_brings_the_main_window_forward(self):
        states = {
            "another program focused": self.focus_other,
            "main window hidden": self.hide_main,
            "main window minimized": lambda: self.h.minimize(self.main_window),
        }
        for state, make in states.items():
            for chord, word in CHORDS:
                with self.subTest(state=state, chord=chord):
                    make()
                    self.assertNotEqual(self.h.active_window(), self.main_window)
                    self.assertEqual(self.press(chord, word), [(HOTKEY, word)])
                    self.wait_shown()
                    self.restore_main()

    def test_a_held_chord_is_reported_once(self):
        # A fast auto-repeat, shown to work on a window that is not grabbed: holding a key
        # there yields several presses.
        self.assertEqual(self.keyboard("repeat", "60", "15"), "repeat set")
        self.addCleanup(self.keyboard, "repeat", "660", "40")
        self.h.activate(self.standin_window)
        seen = self.standin.stdout_text().count("key k\n")
        began = time.monotonic()
        self.h.x11.run("xdotool", "keydown", "k")
        try:
            wait_until(lambda: self.standin.stdout_text().count("key k\n") >= seen + 4, 5,
                       "the held key to repeat")
        finally:
            self.h.x11.run("xdotool", "keyup", "k")
        repeats_after = time.monotonic() - began
        self.restore_main()
        since = self.mark()
        self.h.x11.run("xdotool", "keydown", "ctrl+shift+k")
        # Held for twice as long as the stand-in needed for three repeats: a hold, not a wait.
        time.sleep(2 * repeats_after)
        self.h.x11.run("xdotool", "keyup", "k", "shift", "ctrl")
        self.h.key("ctrl+shift+k", "ctrl+shift+n")  # a second press counts again
        self.wait_events(since, (HOTKEY, "new-chat"))
        self.assertEqual(self.settled_events(since), [(HOTKEY, "keypad"), (HOTKEY, "keypad"),
                                                      (HOTKEY, "new-chat")])

    def test_lock_keys_make_no_difference(self):
        for locks in (["Caps_Lock"], ["Num_Lock"], ["Caps_Lock", "Num_Lock"]):
            with self.subTest(locks=locks):
                self.h.key(*locks)  # on
                try:
                    state = self.keyboard("locks")
                    self.assertIn("caps=1" if "Caps_Lock" in locks else "caps=0", state)
                    self.assertIn("num=1" if "Num_Lock" in locks else "num=0", state)
                    self.focus_other()
                    self.assertEqual(self.press("ctrl+shift+k", "keypad"), [(HOTKEY, "keypad")])
                    self.wait_shown()
                finally:
                    self.h.key(*locks)  # off again
                self.assertEqual(self.keyboard("locks"), "locks caps=0 num=0")

    def test_chords_with_more_modifiers_are_not_the_hotkeys(self):
        # With the main window focused; the menu's Ctrl+= and the hotkey Ctrl+Shift+N follow
        # as markers for the two ways a key could have been taken.
        since = self.mark()
        self.h.key("ctrl+alt+shift+k", "super+shift+k", "ctrl+alt+shift+m", "ctrl+equal",
                   "ctrl+shift+n")
        self.wait_events(since, (MENU, "zoom-in"), (HOTKEY, "new-chat"))
        self.assertEqual(sorted(self.settled_events(since)),
                         [(HOTKEY, "new-chat"), (MENU, "zoom-in")])


class HeldChordTest(DesktopCase):
    """Ctrl+Shift+N belongs to another X client before the program starts."""

    @classmethod
    def before_launch(cls):
        cls.holder = cls.h.launch(["grab", "n", "ctrl", "shift"], program=KEYBOARD)
        cls.holder.wait_output("grabbed\n")

    def test_the_held_chord_is_reported_once_and_the_others_work(self):
        self.program.wait_output("KeyN", stream="stderr")
        lines = [l for l in self.program.stderr_text().splitlines()
                 if l.startswith(FAILURE_PREFIX)]
        self.assertEqual(len(lines), 1, self.program.stderr_text())
        self.assertTrue(lines[0].startswith(FAILURE_PREFIX + "KeyN: "), lines[0])
        self.assertGreater(len(lines[0]), len(FAILURE_PREFIX + "KeyN: "))
        since = self.mark()
        self.h.key("ctrl+shift+n", "ctrl+shift+k", "ctrl+shift+m")
        self.wait_events(since, (HOTKEY, "toggle-mute"))
        self.assertEqual(self.settled_events(since), [(HOTKEY, "keypad"),
                                                      (HOTKEY, "toggle-mute")])


class AllChordsHeldTest(DesktopCase):
    """Ctrl+Shift+K, N and M all belong to other X clients before the program starts."""

    @classmethod
    def before_launch(cls):
        cls.holders = [cls.h.launch(["grab", key, "ctrl", "shift"], program=KEYBOARD)
                       for key in ("m", "k", "n")]
        for holder in cls.holders:
            holder.wait_output("grabbed\n")

    def test_one_failure_line_per_chord_in_the_order_k_n_m_and_the_program_runs_on(self):
        self.program.wait_output("KeyM", stream="stderr")
        lines = [l for l in self.program.stderr_text().splitlines()
                 if l.startswith(FAILURE_PREFIX)]
        self.assertEqual([l[len(FAILURE_PREFIX):].split(":")[0] for l in lines],
                         ["KeyK", "KeyN", "KeyM"], self.program.stderr_text())
        for line in lines:
            self.assertGreater(len(line.split(": ", 1)[1]), 0, line)
        self.assertTrue(self.program.running)
        self.assertEqual(self.settled_events(self.mark()), [])


if __name__ == "__main__":
    unittest.main()
