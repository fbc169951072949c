# The integration harness: a private desktop for one test, and the program started inside it.
"""Harness brings up, for one test, everything the program meets on a desktop, each instance
private to the test: a temporary HOME with XDG directories, Xvfb, openbox, a session bus with a
notification daemon mock, a tray watcher and a launcher owner, the fixture host for the hosted
application (HTTP) and the update server (HTTPS). launch() starts the program under test there.

    with Harness() as h:
        program = h.launch()
        h.wait_page("main")
        self.assertEqual(h.page("main").eval("return 1 + 1"), 2)

or, in a TestCase: `self.h = Harness.for_test(self)` in setUp (teardown is registered).
"""

import atexit
import os
import select
import shutil
import signal
import sys
import tempfile
import threading
import time

from harness_bus import Bus, flatten_menu, strip_mnemonic
from harness_hosted import HostedServer, PageHandle, PageRejection
from harness_proc import (MARKER_VARIABLE, ChildProcess, HarnessError, become_subreaper,
                          kill_run_processes, leftover_processes, stop_all, wait_until)
from harness_update import MANIFEST_PATH, UpdateServer
from harness_x11 import (DEFAULT_SCREEN, X11, Screenshot, WindowProps, monitors_available,
                         xorg_argv, xvfb_argv)

__all__ = ["Harness", "Program", "HarnessError", "PageRejection", "WindowProps", "Screenshot",
           "wait_until", "leftover_processes", "require_program", "monitors_available",
           "MANIFEST_PATH"]

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE_DIR = os.path.join(HERE, os.pardir, "fixtures", "hosted")
PYTHON = "/usr/bin/python3"
START_TIMEOUT = 10

# Variables of the test's own environment that may reach the private desktop; everything else
# (other displays and buses, proxies, locale settings, desktop session variables) stays out.
_KEEP = {"PATH", "USER", "LOGNAME", "SHELL", "TERM", "TZ", "LD_LIBRARY_PATH"}
_KEEP_PREFIXES = ("ASAN_", "UBSAN_", "LSAN_", "TSAN_", "MSAN_", "G_DEBUG", "G_MESSAGES_DEBUG",
                  "G_SLICE", "WEBKIT_", "JSC_")
# What every program started by launch() gets on top of the private environment.
_PROGRAM_ENV = {"NO_AT_BRIDGE": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1", "GDK_BACKEND": "x11"}

_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""
# No service directories: nothing is activated behind the test's back, so every process on the
# bus is one the harness started (and will stop).

_OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse><focusLast>yes</focusLast></focus>
  <placement><policy>Smart</policy><center>yes</center></placement>
  <desktops><number>1</number></desktops>
  <keyboard></keyboard>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press">
        <action name="Focus"/><action name="Raise"/>
      </mousebind>
    </context>
    <context name="Titlebar">
      <mousebind button="Left" action="Press">
        <action name="Focus"/><action name="Raise"/>
      </mousebind>
    </context>
  </mouse>
</openbox_config>
"""
# No key bindings: the window manager must not grab any chord the program or a test uses.

# The stand-ins on the session bus and the name each of them owns.
_BUS_OWNERS = {"notification-daemon": "org.freedesktop.Notifications",
               "sni-watcher": "org.kde.StatusNotifierWatcher",
               "unity-owner": "com.canonical.Unity"}

_live = set()
_roots = set()  # the temporary roots of every harness this process has started
_handlers_installed = False
_lock = threading.Lock()


def require_program(testcase):
    """Skips `testcase` when TOLVARO_BIN does not name the program under test."""
    path = os.environ.get("TOLVARO_BIN")
    if not path or not os.access(path, os.X_OK):
        testcase.skipTest("TOLVARO_BIN does not name an executable program")


def started_roots():
    """The roots of the harnesses this process started, for leftover_processes(roots)."""
    return set(_roots)


def _close_all():
    for harness in list(_live):
        harness.close()


def _on_signal(signum, frame):
    _close_all()
    signal.signal(signum, signal.SIG_DFL)
    os.kill(os.getpid(), signum)


def _install_handlers():
    global _handlers_installed
    with _lock:
        if _handlers_installed:
            return
        _handlers_installed = True
    become_subreaper()
    atexit.register(_close_all)
    if threading.current_thread() is threading.main_thread():
        for signum in (signal.SIGTERM, signal.SIGHUP):
            if signal.getsignal(signum) == signal.SIG_DFL:
                signal.signal(signum, _on_signal)


def _read_line(fd, child, what, timeout=START_TIMEOUT):
    """Reads one line that `child` writes to the pipe `fd` (a display number, a bus address)."""
    data, deadline = b"", time.monotonic() + timeout
    try:
        while not data.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise HarnessError(f"{child.name} did not report {what} within {timeout} s; "
                                   f"its stderr:\n{child.stderr_text()}")
            readable, _, _ = select.select([fd], [], [], remaining)
            if readable:
                chunk = os.read(fd, 256)
                if not chunk:
                    child.popen.wait(1)
                    child.ensure_running()
                    raise HarnessError(f"{child.name} closed its pipe without reporting {what}")
                data += chunk
    finally:
        os.close(fd)
    return data.decode().strip()


class Program(ChildProcess):
    """The program under test, in its own process group, output captured to files."""

    def wait_exit(self, timeout=10):
        """Waits for the program to end and returns its exit code (negative: killed by signal)."""
        wait_until(lambda: self.popen.poll() is not None, timeout,
                   lambda: f"{self.name} to exit; its stderr:\n{self.stderr_text()}")
        return self.popen.returncode

    def kill(self):
        """SIGKILLs the program's whole process group and reaps the program."""
        stop_all([self], grace=0)
        return self.popen.returncode

    def terminate(self, grace=2.0):
        stop_all([self], grace=grace)
        return self.popen.returncode

    def wait_output(self, text, timeout=10, stream="stdout"):
        """Waits until `text` appears in the program's stdout (or "stderr")."""
        read = self.stdout_text if stream == "stdout" else self.stderr_text
        wait_until(lambda: text in read(), timeout,
                   lambda: f"{text!r} on {self.name}'s {stream}; it has:\n{read()[-2000:]}")


class Harness:
    """One private desktop; see the module's text. Every attribute is ready after start()."""

    def __init__(self, hosted_port=None, update_port=None, screen=None, monitors=None,
                 tray_host="watcher"):
        """`screen` (width, height) sizes the one monitor of Xvfb (default 1920 x 1200);
        `monitors`, a list of (width, height), makes a desktop of that many monitors instead
        (see harness_x11.monitors_available()); `h.monitors` then holds their rectangles.
        `tray_host`: "watcher" (the stand-in StatusNotifierWatcher, the default) or "trayer"
        (no watcher: a real XEmbed system tray, trayer, so tray icons fall back to embedded
        icons)."""
        if tray_host not in ("watcher", "trayer"):
            raise HarnessError(f"tray_host must be 'watcher' or 'trayer', not {tray_host!r}")
        self.tray_host = tray_host
        self.trayer_window = None
        self.hosted_port = int(hosted_port or os.environ.get("TOLVARO_TEST_HOSTED_PORT", 27811))
        self.update_port = int(update_port or os.environ.get("TOLVARO_TEST_UPDATE_PORT", 27812))
        self.screen = tuple(screen or DEFAULT_SCREEN)
        self.monitor_sizes = [tuple(m) for m in monitors] if monitors else None
        self.monitors = [(0, 0) + self.screen]
        self.root = None
        self.env = {}
        self.programs = []
        self.startup_seconds = None
        self.bus = self.x11 = self.hosted = self.update_server = None
        self._daemons = {}
        self._launcher_taken = set()
        self._closed = False

    @classmethod
    def for_test(cls, testcase, **kwargs):
        """Starts a harness for `testcase` and registers its teardown with addCleanup."""
        harness = cls(**kwargs)
        testcase.addCleanup(harness.close)
        return harness.start()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()
        return False

    # Start-up.

    def start(self):
        _install_handlers()
        began = time.monotonic()
        _live.add(self)
        try:
            self._make_root()
            self.hosted = HostedServer(FIXTURE_DIR, self.hosted_port)
            self.hosted.start()
            self.update_server = UpdateServer(self.update_port, self.path("certs"))
            self._start_daemons()
        except BaseException:
            self.close()
            raise
        self.startup_seconds = time.monotonic() - began
        return self

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def _make_root(self):
        self.root = tempfile.mkdtemp(prefix="tolvaro-it-")
        _roots.add(self.root)
        dirs = {"HOME": "home", "XDG_CONFIG_HOME": "home/.config",
                "XDG_DATA_HOME": "home/.local/share", "XDG_CACHE_HOME": "home/.cache",
                "XDG_STATE_HOME": "home/.local/state", "XDG_RUNTIME_DIR": "runtime",
                "TMPDIR": "tmp"}
        for sub in list(dirs.values()) + ["bin", "logs", "certs", "ssl-certs"]:
            os.makedirs(self.path(sub), exist_ok=True)
        os.chmod(self.path("runtime"), 0o700)
        env = {k: v for k, v in os.environ.items() if k in _KEEP or k.startswith(_KEEP_PREFIXES)}
        env.update({k: self.path(v) for k, v in dirs.items()})
        env.update(_PROGRAM_ENV)
        env.update({
            "PATH": self.path("bin") + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "XDG_CONFIG_DIRS": "/etc/xdg",
            # Nothing listens there: the machine's system bus stays out of reach.
            "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + self.path("runtime", "no-system-bus"),
            "SSL_CERT_FILE": self.path("certs", "ca.pem"),
            "SSL_CERT_DIR": self.path("ssl-certs"),
            MARKER_VARIABLE: self.root,
        })
        self.env = env
        with open(self.path("dbus.conf"), "w") as f:
            f.write(_BUS_CONFIG.format(socket=self.path("runtime", "bus")))
        with open(self.path("openbox-rc.xml"), "w") as f:
            f.write(_OPENBOX_RC)

    def _spawn(self, name, argv, pass_fds=()):
        child = ChildProcess(name, argv, self.env, self.path("logs"), cwd=self.path("home"),
                             pass_fds=pass_fds)
        self._daemons[name] = child
        return child

    def _start_daemons(self):
        x_read, x_write = os.pipe()
        bus_read, bus_write = os.pipe()
        try:
            xvfb = self._spawn_display(x_write)
            dbus = self._spawn("dbus-daemon", [
                "dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + self.path("dbus.conf"),
                f"--print-address={bus_write}"], pass_fds=[bus_write])
        finally:
            os.close(x_write)
            os.close(bus_write)
        try:
            self.update_server.start()  # openssl makes the certificates while the daemons start.
        except BaseException:
            os.close(x_read)
            os.close(bus_read)
            raise
        self.env["DISPLAY"] = ":" + _read_line(x_read, xvfb, "its display number")
        self.x11 = X11(self.env)
        if self.monitor_sizes:
            self.monitors = self.x11.arrange_monitors(self.monitor_sizes)
            self.screen = (sum(m[2] for m in self.monitors), max(m[3] for m in self.monitors))
        openbox = self._spawn("openbox", ["openbox", "--sm-disable",
                                          "--config-file", self.path("openbox-rc.xml")])
        self.env["DBUS_SESSION_BUS_ADDRESS"] = _read_line(bus_read, dbus, "its address")
        self.bus = Bus(self.env["DBUS_SESSION_BUS_ADDRESS"])
        owners = [
            (self._spawn("notification-daemon", [PYTHON, "-m", "dbusmock", "--template",
                                                 "notification_daemon"]),
             "org.freedesktop.Notifications"),
            (self._spawn("unity-owner", [PYTHON, os.path.join(HERE, "unity_owner.py")]),
             "com.canonical.Unity"),
        ]
        if self.tray_host == "watcher":
            owners.append((self._spawn("sni-watcher", [PYTHON, os.path.join(HERE,
                                                                            "sni_watcher.py")]),
                           "org.kde.StatusNotifierWatcher"))
        wait_until(self.x11.wm_running, START_TIMEOUT, "openbox to manage the screen",
                   check=openbox.ensure_running)
        if self.tray_host == "trayer":
            self._start_trayer()
        for child, name in owners:
            wait_until(lambda: self.bus.name_has_owner(name), START_TIMEOUT,
                       lambda: f"{child.name} to own {name}; its stderr:\n{child.stderr_text()}",
                       check=child.ensure_running)

    def _start_trayer(self):
        """A panel at the top of the screen holding an XEmbed system tray."""
        trayer = self._spawn("trayer", ["trayer", "--edge", "top", "--align", "right",
                                        "--widthtype", "request", "--height", "32",
                                        "--SetDockType", "true", "--expand", "true",
                                        "--transparent", "false"])
        self.trayer_window = wait_until(
            lambda: (self.x11.matching(title="panel") or [None])[0], START_TIMEOUT,
            lambda: f"trayer's panel window; its stderr:\n{trayer.stderr_text()}",
            check=trayer.ensure_running).window_id

    def _spawn_display(self, display_fd):
        """The X server: Xvfb, or X.Org with the dummy driver for several monitors. Either one
        is the daemon "Xvfb" of this harness."""
        if not self.monitor_sizes:
            return self._spawn("Xvfb", xvfb_argv(display_fd, self.screen), pass_fds=[display_fd])
        why_not = monitors_available()
        if why_not:
            raise HarnessError(f"a desktop of several monitors cannot be made: {why_not}")
        argv = xorg_argv(display_fd, self.path("xorg.conf"), self.path("logs", "Xorg.log"),
                         self.monitor_sizes)
        return self._spawn("Xvfb", argv, pass_fds=[display_fd])

    # Teardown.

    def close(self):
        """Stops everything this harness started and removes its files; safe to call twice."""
        if self._closed:
            return
        self._closed = True
        _live.discard(self)
        daemons = self._daemons
        tiers = [self.programs,
                 [d for n, d in daemons.items() if n not in ("Xvfb", "dbus-daemon")],
                 [d for n, d in daemons.items() if n in ("Xvfb", "dbus-daemon")]]
        for index, tier in enumerate(tiers):
            if index == 2 and self.bus:
                self.bus.close()
            self._quietly(stop_all, tier, grace=1.0 if index == 0 else 2.0)
        if self.root:
            known = {c.pid for c in self.programs + list(daemons.values())}
            self._quietly(kill_run_processes, {self.root}, known, known)
        for server in (self.hosted, self.update_server):
            if server:
                self._quietly(server.close)
        if self.root and os.environ.get("HARNESS_KEEP_ROOT"):
            print(f"harness files kept in {self.root}", file=sys.stderr)
        elif self.root:
            shutil.rmtree(self.root, ignore_errors=True)

    @staticmethod
    def _quietly(function, *args, **kwargs):
        # Teardown goes on past a failing step: a test's own failure must not leave processes.
        try:
            function(*args, **kwargs)
        except Exception as e:  # noqa: BLE001 - reported, then the next step runs
            print(f"harness teardown: {function.__name__} failed: {e}", file=sys.stderr)

    def leftover_processes(self):
        """Processes of this run still alive (after close() this should be empty)."""
        sessions = {c.pid for c in self.programs + list(self._daemons.values())}
        return leftover_processes({self.root}, sessions)

    def stop_daemon(self, name):
        """Stops one stand-in on the bus ("notification-daemon", "sni-watcher", "unity-owner")
        and waits until its name has no owner, for a test of the program without it."""
        if name not in _BUS_OWNERS:
            raise HarnessError(f"no stand-in {name!r}; there are {sorted(_BUS_OWNERS)}")
        stop_all([self._daemons[name]], grace=2.0)
        wait_until(lambda: not self.bus.name_has_owner(_BUS_OWNERS[name]), START_TIMEOUT,
                   f"{_BUS_OWNERS[name]} to lose its owner")

    def daemon_logs(self):
        """The stderr of every daemon, by name, for a failing test's message."""
        return {name: child.stderr_text() for name, child in self._daemons.items()}

    # The program under test.

    def launch(self, args=(), env_extra=None, cwd=None, program=None):
        """Starts the program (default: TOLVARO_BIN) in the private environment.

        `env_extra` adds variables; a value of None removes one. Returns a Program.
        """
        path = program or os.environ.get("TOLVARO_BIN")
        if not path:
            raise HarnessError("TOLVARO_BIN is not set: it must name the program under test")
        path = os.path.abspath(path)
        if not os.access(path, os.X_OK):
            raise HarnessError(f"the program under test {path} is not an executable file")
        env = dict(self.env)
        for key, value in (env_extra or {}).items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = str(value)
        name = f"program-{len(self.programs) + 1}"
        child = Program(name, [path, *map(str, args)], env, self.path("logs"),
                        cwd=cwd or self.path("home"))
        self.programs.append(child)
        return child

    # X: windows, keys, pixels.

    def find_window(self, title=None, pid=None, title_re=None, visible=True, timeout=10,
                    program=None):
        """Waits for a managed top-level window and returns its id. With `program` the window
        must belong to it (_NET_WM_PID) and the wait fails at once when the program exits."""
        if program is not None:
            pid = program.pid if pid is None else pid
        check = program.ensure_running if program is not None else None
        return self.x11.find_window(title, pid, title_re, visible, timeout, check)

    def windows(self):
        return self.x11.windows()

    def xprop(self, window_id):
        return self.x11.xprop(window_id)

    def active_window(self):
        return self.x11.active_window()

    def key(self, *chords):
        self.x11.key(*chords)

    def activate(self, window_id, timeout=5):
        self.x11.activate(window_id, timeout)

    def minimize(self, window_id, timeout=5):
        self.x11.minimize(window_id, timeout)

    def close_window(self, window_id):
        self.x11.close_window(window_id)

    def screenshot(self, window_id=None):
        return self.x11.screenshot(window_id)

    # Notifications.

    def notifications(self):
        return self.bus.notifications()

    def wait_notifications(self, count=1, timeout=10):
        """Waits until at least `count` Notify calls were recorded; returns them all."""
        def enough():
            calls = self.notifications()
            return calls if len(calls) >= count else None
        return wait_until(enough, timeout,
                          lambda: f"{count} notification(s); got {self.notifications()}")

    def clear_notifications(self):
        self.bus.clear_notifications()

    # Tray.

    def tray_items(self):
        """Registered items, each "<bus name><object path>" as the watcher lists them."""
        return self.bus.tray_items()

    def wait_tray_item(self, timeout=10):
        return wait_until(lambda: (self.tray_items() or [None])[0], timeout,
                          lambda: f"a tray item to register (log: {self.bus.tray_log()})")

    def _item(self, item):
        return item or self.wait_tray_item()

    def tray_properties(self, item=None):
        """org.kde.StatusNotifierItem properties: Id, Title, ToolTip, IconName, Status, Menu..."""
        return self.bus.tray_properties(self._item(item))

    def tray_menu(self, item=None):
        return self.bus.tray_menu(self._item(item))

    def tray_menu_labels(self, item=None):
        """The labels a user sees in the tray menu, depth-first, separators left out."""
        return [strip_mnemonic(e["label"]) for e in flatten_menu(self.tray_menu(item))]

    def click_tray_item(self, label, item=None):
        """Sends "clicked" for the menu entry whose label (shown or raw) is `label`."""
        item = self._item(item)
        entries = flatten_menu(self.tray_menu(item))
        for entry in entries:
            if label in (entry["label"], strip_mnemonic(entry["label"])):
                self.bus.menu_event(item, entry["id"])
                return entry
        raise HarnessError(f"no tray menu entry {label!r}; entries: "
                           f"{[strip_mnemonic(e['label']) for e in entries]}")

    # Launcher.

    def launcher_updates(self):
        """Every LauncherEntry Update so far: dicts of app_uri, properties, types, sender, path."""
        return self.bus.launcher_updates()

    def wait_launcher_update(self, predicate=None, timeout=10):
        """Waits for an update that matches `predicate` and no earlier wait returned."""
        def find():
            for index, update in enumerate(self.launcher_updates()):
                if index not in self._launcher_taken and (predicate is None or predicate(update)):
                    self._launcher_taken.add(index)
                    return update
            return None
        return wait_until(find, timeout,
                          lambda: f"a launcher update; got {self.launcher_updates()}")

    # The fixture hosted application.

    def page(self, role):
        """The page with `role` ("main", "keypad", "frame"...): use .eval(js, timeout)."""
        return PageHandle(self.hosted, role)

    def wait_page(self, role, timeout=10, newer_than=None):
        return self.hosted.wait_page(role, timeout, newer_than)

    def wait_event(self, name, predicate=None, role=None, timeout=10):
        return self.hosted.wait_event(name, predicate, role, timeout)

    def events(self, name=None, role=None):
        return self.hosted.events(name, role)
