# What the desktop tests share: one program per test class on its own private desktop, the main
# window's states, other windows to take the focus, and a barrier that tells when the page has
# received everything that was sent before it.
import collections
import itertools
import json
import os
import subprocess
import unittest

from harness import Harness, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "standin_app.py")
KEYBOARD = os.path.join(HERE, "x_keyboard.py")
MAIN_TITLE = "Tolvaro"
KEYPAD_TITLE = "Tolvaro Keypad"
PROBE = "itest://probe"
DESKTOP_EVENTS = ("desktop://menu", "desktop://hotkey", "desktop://deep-link")
START_TIMEOUT = 20

# The probe listener: it records its events where the fixture records the desktop events, so one
# list holds both in the order the page received them.
_PROBE_LISTENER = f"""
if (!fixture.probeListening) {{
  fixture.probeListening = true;
  await window.tolvaroDesktop.event.listen({json.dumps(PROBE)}, (e) => {{
    fixture.events.push({{event: e.event, payload: e.payload}});
    fixture.report({{kind: 'event', event: e.event, payload: e.payload}});
  }});
}}
return fixture.events.length;"""


def program_path():
    path = os.environ.get("TOLVARO_BIN")
    return path if path and os.access(path, os.X_OK) else None


def invoke(command, args=None):
    """A page snippet that calls a native command and returns its answer."""
    return (f"return await tolvaroDesktop.core.invoke({json.dumps(command)}, "
            f"{json.dumps(args or {})})")


class DesktopCase(unittest.TestCase):
    """One harness and one program for the whole class (launched with `launch_args`)."""

    launch_args = ()
    with_standin = False  # a second window, to hold the focus away from the program
    _probes = itertools.count(1)

    @classmethod
    def setUpClass(cls):
        if not program_path():
            raise unittest.SkipTest("TOLVARO_BIN does not name an executable program")
        cls.h = Harness()
        cls.addClassCleanup(cls.h.close)
        cls.h.start()
        cls.standin = cls.standin_window = None
        if cls.with_standin:
            cls.standin = cls.h.launch(["--title", "Other Program"], program=STANDIN)
            cls.standin_window = cls.h.find_window(title="Other Program", program=cls.standin,
                                                   timeout=START_TIMEOUT)
        cls.before_launch()
        cls.program = cls.h.launch(cls.launch_args)
        cls.main_load = cls.h.wait_page("main", timeout=START_TIMEOUT)
        cls.main_window = cls.h.find_window(title=MAIN_TITLE, program=cls.program,
                                            timeout=START_TIMEOUT)
        cls.prepare_page("main")

    @classmethod
    def before_launch(cls):
        """What a class needs on the desktop before its program starts."""

    # The page.

    @classmethod
    def prepare_page(cls, role):
        """Adds the probe listener to the page of `role` (again after every load)."""
        cls.h.page(role).eval(_PROBE_LISTENER)

    def page_events(self, role="main", since=0):
        """The desktop events the page of `role` received, in order, as (name, payload)."""
        events = self.h.page(role).eval("return fixture.events")[since:]
        return [(e["event"], e["payload"]) for e in events if e["event"] in DESKTOP_EVENTS]

    def mark(self, role="main"):
        """Where the page's event list stands now; pass it to settled_events()."""
        return self.h.page(role).eval("return fixture.events.length")

    def wait_events(self, since, *expected, role="main", timeout=10):
        """Waits until the page's events after `since` hold each of `expected` ((name, payload)
        pairs), as often as it is listed there."""
        def arrived():
            have = collections.Counter(map(repr, self.page_events(role, since)))
            return all(have[k] >= n for k, n in collections.Counter(map(repr, expected)).items())
        wait_until(arrived, timeout, lambda: f"{list(expected)} on the {role} page; it has "
                                             f"{self.page_events(role, since)}")

    def settled_events(self, since, role="main"):
        """The desktop events after `since`, once everything sent before this call has arrived.

        A probe event goes out through the page's own emit after whatever the program has already
        posted to its main loop, so when the page holds the probe it also holds those events.
        Key presses may still wait in the program's X connection: press a chord with a known
        word last and wait for it (wait_events) before settling."""
        token = next(self._probes)
        self.prepare_page(role)
        self.h.page(role).eval(
            f"await tolvaroDesktop.event.emit({json.dumps(PROBE)}, {token}); return null")
        wait_until(lambda: any(e["event"] == PROBE and e["payload"] == token
                               for e in self.h.page(role).eval("return fixture.events")),
                   10, f"probe {token} on the {role} page")
        return self.page_events(role, since)

    def emit_from_page(self, name, payload_js, role="main"):
        self.h.page(role).eval(
            f"await tolvaroDesktop.event.emit({json.dumps(name)}, {payload_js}); return null")

    # Windows.

    def props(self, window=None):
        return self.h.xprop(window or self.main_window)

    def wait_active(self, window=None, timeout=5):
        window = window or self.main_window
        wait_until(lambda: self.h.active_window() == window, timeout,
                   lambda: f"window 0x{window:x} to be active (active: {self.h.active_window()}, "
                           f"state {self.props(window).wm_state}/{self.props(window).map_state})")

    def wait_shown(self, window=None, timeout=5):
        """Mapped, not iconified, and active."""
        window = window or self.main_window
        wait_until(lambda: self.props(window).map_state == "IsViewable"
                   and self.props(window).wm_state == "Normal", timeout,
                   lambda: f"window 0x{window:x} to be shown ({self.props(window)})")
        self.wait_active(window, timeout)

    def wait_hidden(self, window=None, timeout=5):
        window = window or self.main_window
        wait_until(lambda: self.props(window).map_state == "IsUnMapped", timeout,
                   lambda: f"window 0x{window:x} to be hidden ({self.props(window)})")

    def focus_other(self):
        """Gives the focus to the stand-in program's window."""
        self.h.activate(self.standin_window)

    def hide_main(self):
        """Hides the main window the way a user does: the tray's toggle while it has the focus."""
        self.restore_main()
        self.h.click_tray_item("Open Tolvaro")
        self.wait_hidden()

    def restore_main(self):
        """Main window shown and active, whatever state an earlier test left."""
        props = self.props()
        if props.map_state == "IsUnMapped":
            self.h.click_tray_item("Open Tolvaro")
        elif self.h.active_window() != self.main_window:
            self.h.activate(self.main_window)
        self.wait_shown()

    def close_keypad(self):
        self.h.page("main").eval(invoke("close_mini_keypad"))
        wait_until(lambda: not self.h.x11.matching(title=KEYPAD_TITLE, visible=False), 5,
                   "the keypad window to close")

    # Other X clients.

    def keyboard(self, *args):
        """Runs x_keyboard.py once and returns its output line."""
        done = subprocess.run([KEYBOARD, *args], env=self.h.env, capture_output=True, text=True,
                              timeout=10)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done.stdout.strip()
