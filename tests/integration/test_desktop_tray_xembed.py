# The tray icon on a desktop without a StatusNotifierItem watcher: a real XEmbed system tray
# (trayer) holds the icon, and the program shows the tray menu itself. Opening that menu takes
# the pointer and the keyboard, so "Open Tolvaro" must judge the main window by its focus as it
# was when the menu opened.
import unittest

from desktop_support import MAIN_TITLE, START_TIMEOUT, program_path
from harness import Harness, wait_until


class XembedTrayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not program_path():
            raise unittest.SkipTest("TOLVARO_BIN does not name an executable program")
        cls.h = Harness(tray_host="trayer")
        cls.addClassCleanup(cls.h.close)
        cls.h.start()
        cls.program = cls.h.launch()
        cls.h.wait_page("main", timeout=START_TIMEOUT)
        cls.main = cls.h.find_window(title=MAIN_TITLE, program=cls.program,
                                     timeout=START_TIMEOUT)
        # The icon is embedded in the panel once the program has found the tray.
        wait_until(lambda: "tolvaro-tray" in cls.h.x11.run(
            "xwininfo", "-tree", "-id", str(cls.h.trayer_window)), START_TIMEOUT,
            "the tray icon in trayer's panel")

    def program_windows(self):
        out = self.h.x11.run("xdotool", "search", "--onlyvisible", "--pid", str(self.program.pid),
                             check=False)
        return {int(w) for w in out.split() if w.isdigit()}

    def choose_open(self):
        """Opens the tray menu with a click on the icon and chooses its first item by keys."""
        before = self.program_windows()
        self.h.x11.run("xdotool", "mousemove", "--window", str(self.h.trayer_window), "16", "16",
                       "click", "1")
        wait_until(lambda: self.program_windows() - before, 5, "the tray menu to open")
        self.h.key("Down", "Return")
        wait_until(lambda: not (self.program_windows() - before - {self.main}), 5,
                   "the tray menu to close")

    def map_state(self):
        return self.h.xprop(self.main).map_state

    def test_open_hides_a_focused_main_window_and_shows_it_again(self):
        self.h.activate(self.main)
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                self.choose_open()
                wait_until(lambda: self.map_state() == "IsUnMapped", 5,
                           lambda: f"the main window to hide ({self.map_state()})")
                self.choose_open()
                wait_until(lambda: self.map_state() == "IsViewable"
                           and self.h.active_window() == self.main, 5,
                           lambda: f"the main window to come back ({self.map_state()})")
        self.assertTrue(self.program.running, self.program.stderr_text())


if __name__ == "__main__":
    unittest.main()
