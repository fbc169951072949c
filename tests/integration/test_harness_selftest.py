# Proves the integration harness with a stand-in program, before the real program exists.
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

from harness_proc import kill_run_processes
from harness_x11 import parse_xprop, parse_xwd
from harness import (PYTHON, Harness, HarnessError, PageRejection, leftover_processes,
                     started_roots, wait_until)

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "standin_app.py")
TITLE = "Harness Stand-in"


def have_gi(namespace, version):
    probe = f"import gi; gi.require_version({namespace!r}, {version!r})"
    return subprocess.run([PYTHON, "-c", probe], capture_output=True).returncode == 0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def tearDownModule():
    # Only this process's harnesses: other test runs on the machine may have theirs up right now.
    left = leftover_processes(started_roots())
    if left:
        raise AssertionError(f"processes left behind by the harness: {left}")


class HarnessTest(unittest.TestCase):
    def setUp(self):
        self.h = Harness.for_test(self)

    def standin(self, *args):
        return self.h.launch([*args], program=STANDIN)

    def gdbus(self, *args):
        done = subprocess.run(["gdbus", *args], env=self.h.env, capture_output=True, text=True,
                              timeout=10)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout


class DesktopTest(HarnessTest):
    def test_private_environment(self):
        env = self.h.env
        self.assertLess(self.h.startup_seconds, 5, "start-up of the harness became slow")
        print(f"\nharness start-up: {self.h.startup_seconds:.3f} s", flush=True)
        for key in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                    "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"):
            self.assertTrue(env[key].startswith(self.h.root + os.sep), key)
            self.assertTrue(os.path.isdir(env[key]), key)
        self.assertEqual(os.stat(env["XDG_RUNTIME_DIR"]).st_mode & 0o777, 0o700)
        self.assertEqual(os.listdir(env["XDG_CONFIG_HOME"]), [])
        self.assertEqual(env["XDG_CONFIG_HOME"], os.path.join(env["HOME"], ".config"))
        self.assertIn(self.h.root, env["DBUS_SESSION_BUS_ADDRESS"])
        self.assertTrue(self.h.x11.wm_running())
        for name in ("org.freedesktop.Notifications", "org.kde.StatusNotifierWatcher",
                     "com.canonical.Unity"):
            self.assertTrue(self.h.bus.name_has_owner(name), name)
        # The bus activates nothing: an unowned name stays unowned instead of starting a service.
        done = subprocess.run(["gdbus", "call", "--session", "--dest", "ca.desrt.dconf",
                               "--object-path", "/", "--method", "org.freedesktop.DBus.Peer.Ping"],
                              env=env, capture_output=True, text=True, timeout=10)
        self.assertNotEqual(done.returncode, 0)

    def test_program_environment(self):
        program = self.h.launch(program="/usr/bin/env", env_extra={"EXTRA": "1", "LANG": None})
        self.assertEqual(program.wait_exit(10), 0)
        seen = dict(line.split("=", 1) for line in program.stdout_text().splitlines())
        for key, value in {"NO_AT_BRIDGE": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
                           "GDK_BACKEND": "x11", "EXTRA": "1",
                           "SSL_CERT_FILE": self.h.update_server.ca_file,
                           "DISPLAY": self.h.env["DISPLAY"],
                           "DBUS_SESSION_BUS_ADDRESS": self.h.env["DBUS_SESSION_BUS_ADDRESS"]
                           }.items():
            self.assertEqual(seen.get(key), value, key)
        self.assertNotIn("LANG", seen)
        self.assertEqual(os.listdir(seen["SSL_CERT_DIR"]), [])
        self.assertEqual(seen["HOME"], self.h.env["HOME"])

    def test_window_properties_keys_and_pixels(self):
        program = self.standin()
        wid = self.h.find_window(title=TITLE, program=program)
        props = self.h.xprop(wid)
        self.assertEqual(props.wm_name, TITLE)
        self.assertEqual(props.pid, program.pid)
        self.assertEqual(props.min_size, (320, 240))
        self.assertEqual(props.max_size, (800, 600))
        self.assertEqual(props.net_wm_window_type, ["_NET_WM_WINDOW_TYPE_NORMAL"])
        self.assertEqual((props.wm_state, props.map_state), ("Normal", "IsViewable"))
        wait_until(lambda: self.h.active_window() == wid, 5, "the new window to get focus")
        self.h.key("ctrl+shift+k")
        program.wait_output("key <Primary><Shift>k")
        shot = self.h.screenshot(wid)
        self.assertEqual((shot.width, shot.height), props.geometry[2:])
        self.assertEqual(shot.pixel(shot.width // 2, shot.height // 2), (0x33, 0x66, 0xCC))

        self.h.minimize(wid)
        self.assertEqual(self.h.xprop(wid).map_state, "IsUnMapped")
        self.assertEqual(self.h.find_window(title=TITLE, visible=False, timeout=2), wid)
        with self.assertRaisesRegex(TimeoutError, "Iconic"):
            self.h.find_window(title=TITLE, timeout=0.3)
        self.h.close_window(wid)
        self.assertEqual(program.wait_exit(10), 0)
        self.assertIn("bye", program.stdout_text())

    def test_a_dying_program_fails_the_wait_at_once(self):
        program = self.standin("--no-such-option")
        began = time.monotonic()
        with self.assertRaisesRegex(HarnessError, "no-such-option"):
            self.h.find_window(title=TITLE, program=program, timeout=30)
        self.assertLess(time.monotonic() - began, 10)
        with self.assertRaisesRegex(HarnessError, "not an executable"):
            self.h.launch(program=os.path.join(self.h.root, "missing"))


class BusTest(HarnessTest):
    def test_notify_calls_are_recorded_with_all_arguments(self):
        self.gdbus("call", "--session", "--dest", "org.freedesktop.Notifications",
                   "--object-path", "/org/freedesktop/Notifications",
                   "--method", "org.freedesktop.Notifications.Notify",
                   "Tolvaro", "0", "dialog-information", "Summary", "Body text", "[]",
                   "{'sound-name': <'message-new-instant'>, 'urgency': <byte 1>}", "5000")
        (note,) = self.h.wait_notifications(1)
        self.assertEqual((note["app_name"], note["replaces_id"], note["app_icon"], note["summary"],
                          note["body"], note["actions"], note["expire_timeout"]),
                         ("Tolvaro", 0, "dialog-information", "Summary", "Body text", [], 5000))
        self.assertEqual(note["hints"], {"sound-name": "message-new-instant", "urgency": 1})
        self.h.clear_notifications()
        self.assertEqual(self.h.notifications(), [])
        with self.assertRaises(TimeoutError):
            self.h.wait_notifications(1, timeout=0.2)

    def test_launcher_updates_are_recorded(self):
        self.gdbus("emit", "--session", "--object-path", "/com/canonical/unity/launcherentry/1",
                   "--signal", "com.canonical.Unity.LauncherEntry.Update",
                   "application://tolvaro.desktop",
                   "{'count': <int64 3>, 'count-visible': <true>}")
        update = self.h.wait_launcher_update(lambda u: u["properties"].get("count") == 3)
        self.assertEqual(update["app_uri"], "application://tolvaro.desktop")
        self.assertEqual(update["properties"], {"count": 3, "count-visible": True})
        self.assertEqual(update["types"], {"count": "x", "count-visible": "b"})
        # A wait returns each update once.
        with self.assertRaises(TimeoutError):
            self.h.wait_launcher_update(lambda u: u["properties"].get("count") == 3, timeout=0.2)

    @unittest.skipUnless(have_gi("Unity", "7.0"), "no gir1.2-unity-7.0")
    def test_launcher_library_talks_to_the_owner(self):
        self.standin("--badge", "7")
        update = self.h.wait_launcher_update(
            lambda u: u["app_uri"] == "application://harness-standin.desktop")
        self.assertEqual(update["properties"]["count"], 7)
        self.assertTrue(update["properties"]["count-visible"])

    @unittest.skipUnless(have_gi("AyatanaAppIndicator3", "0.1"), "no indicator introspection")
    def test_tray_item_properties_and_menu(self):
        program = self.standin("--tray")
        item = self.h.wait_tray_item()
        self.assertEqual(self.h.tray_items(), [item])
        props = self.h.tray_properties()
        self.assertEqual((props["Id"], props["Title"], props["Status"], props["IconName"]),
                         ("harness-standin", "Stand-in", "Active", "dialog-information"))
        self.assertEqual(self.h.tray_menu_labels(), ["Show", "Quit"])
        self.h.click_tray_item("Show")
        program.wait_output("tray Show")
        with self.assertRaisesRegex(HarnessError, "no tray menu entry 'Hide'"):
            self.h.click_tray_item("Hide")
        self.h.click_tray_item("Quit")
        self.assertEqual(program.wait_exit(10), 0)
        wait_until(lambda: self.h.tray_items() == [], 5, "the item to leave the watcher")
        self.assertEqual(self.h.bus.tray_log(), [("registered", item), ("unregistered", item)])


class UpdateServerTest(HarnessTest):
    def get(self, context=None, timeout=5):
        url = self.h.update_server.url
        request = urllib.request.Request(url, headers={"X-Probe": "1"})
        return urllib.request.urlopen(request, timeout=timeout,
                                      context=context or self.h.update_server.client_context())

    def test_answers_and_records(self):
        server = self.h.update_server
        server.respond(200, {"version": "9.9.9"}, {"X-Extra": "yes"})
        with self.get() as reply:
            self.assertEqual(json.loads(reply.read()), {"version": "9.9.9"})
            self.assertEqual(reply.headers["X-Extra"], "yes")
            self.assertEqual(reply.headers["Content-Type"], "application/json")
        server.respond(204, once=True)
        with self.get() as reply:
            self.assertEqual(reply.status, 204)
        with self.get() as reply:
            self.assertEqual(reply.status, 200)  # The lasting answer is back.
        requests = server.wait_requests(3)
        self.assertEqual([(r.method, r.path) for r in requests],
                         [("GET", "/downloads/desktop/latest.json")] * 3)
        self.assertEqual(requests[0].header("x-probe"), "1")
        server.respond(500, b"broken")
        with self.assertRaises(urllib.error.HTTPError) as caught:
            self.get()
        self.assertEqual(caught.exception.code, 500)

    def test_only_the_run_ca_is_trusted(self):
        self.h.update_server.respond(200, b"{}")
        with self.assertRaises(urllib.error.URLError) as caught:
            self.get(context=ssl.create_default_context(cafile=None, capath=self.h.path("tmp")))
        self.assertIsInstance(caught.exception.reason, ssl.SSLCertVerificationError)

    def test_stall_holds_until_released(self):
        server = self.h.update_server
        server.respond(stall=True)
        outcome = []

        def client():
            try:
                self.get(timeout=10)
                outcome.append("answered")
            except Exception as e:  # noqa: BLE001 - any failure is the expected outcome
                outcome.append(type(e).__name__)
        thread = threading.Thread(target=client)
        thread.start()
        server.wait_requests(1)
        thread.join(0.3)
        self.assertTrue(thread.is_alive(), "the stalled request was answered")
        server.release()
        thread.join(5)
        self.assertFalse(thread.is_alive())
        self.assertNotEqual(outcome, ["answered"])


class HostedPageProtocolTest(HarnessTest):
    """Plays the page with plain HTTP requests, so the protocol is proven without a web view."""

    def post(self, body, host_url=None):
        request = urllib.request.Request((host_url or self.h.hosted.origin) + "/__report",
                                         data=json.dumps(body).encode(), method="POST",
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=5) as reply:
            return reply.status

    def poll(self, role, origin=None):
        url = f"{origin or self.h.hosted.origin}/__control?role={role}&id=p1"
        with urllib.request.urlopen(url, timeout=10) as reply:
            return json.loads(reply.read())

    def test_pages_are_served_on_both_origins(self):
        for origin in (self.h.hosted.origin, self.h.hosted.other_origin):
            for path in ("/", "/keypad?mode=mini", "/fixture.js"):
                with urllib.request.urlopen(origin + path, timeout=5) as reply:
                    self.assertEqual(reply.status, 200)
        with self.assertRaises(urllib.error.HTTPError):
            urllib.request.urlopen(self.h.hosted.origin + "/../harness.py", timeout=5)
        self.h.hosted.route("/extra", "<p>extra</p>")
        with urllib.request.urlopen(self.h.hosted.other_origin + "/extra", timeout=5) as reply:
            self.assertEqual(reply.read(), b"<p>extra</p>")

    def test_eval_result_rejection_and_events(self):
        self.assertEqual(self.post({"kind": "load", "role": "frame", "page": "p1",
                                    "href": "http://127.0.0.2/"}, self.h.hosted.other_origin), 204)
        self.assertEqual(self.h.wait_page("frame", timeout=2)["host"], "127.0.0.2")
        outcome = {}

        def page():
            for reply in ({"ok": True, "value": [1, 2]}, {"ok": False, "error": "not allowed"}):
                snippet = self.poll("frame", self.h.hosted.other_origin)
                outcome.setdefault("sources", []).append(snippet["source"])
                self.post(dict(reply, kind="result", id=snippet["id"]), self.h.hosted.other_origin)
        thread = threading.Thread(target=page)
        thread.start()
        self.assertEqual(self.h.page("frame").eval("return [1, 2]"), [1, 2])
        with self.assertRaises(PageRejection) as caught:
            self.h.page("frame").eval("throw 'not allowed'")
        thread.join(5)
        self.assertEqual(caught.exception.text, "not allowed")
        self.assertEqual(outcome["sources"], ["return [1, 2]", "throw 'not allowed'"])

        self.post({"kind": "event", "event": "desktop://menu", "payload": "hang-up",
                   "role": "main"})
        event = self.h.wait_event("desktop://menu", lambda e: e["payload"] == "hang-up")
        self.assertEqual(event["role"], "main")
        with self.assertRaisesRegex(TimeoutError, "events so far"):
            self.h.wait_event("desktop://menu", timeout=0.2)

    def test_a_held_path_answers_once_released(self):
        self.h.hosted.hold("/")
        answers = []

        def fetch():
            with urllib.request.urlopen(self.h.hosted.origin + "/", timeout=10) as reply:
                answers.append(reply.status)
        thread = threading.Thread(target=fetch)
        thread.start()
        self.h.hosted.wait_held("/", 1, timeout=5)
        # Other paths still answer while "/" waits.
        with urllib.request.urlopen(self.h.hosted.origin + "/fixture.js", timeout=5) as reply:
            self.assertEqual(reply.status, 200)
        self.assertEqual(answers, [])
        self.h.hosted.release("/")
        thread.join(5)
        self.assertEqual(answers, [200])
        with self.assertRaisesRegex(TimeoutError, "held request"):
            self.h.hosted.wait_held("/", 1, timeout=0.2)

    def test_unanswered_snippet_names_the_reason(self):
        with self.assertRaisesRegex(TimeoutError, "never picked up.*no page of role 'keypad'"):
            self.h.page("keypad").eval("return 1", timeout=0.3)


@unittest.skipUnless(have_gi("WebKit2", "4.1"), "no WebKit2 introspection")
class WebViewTest(HarnessTest):
    def test_fixture_page_in_a_web_view(self):
        program = self.standin("--url", self.h.hosted.url("/"))
        info = self.h.wait_page("main", timeout=20)
        self.assertTrue(info["hasDesktop"])
        page = self.h.page("main")
        self.assertEqual(page.eval("return 6 * 7"), 42)
        self.assertEqual(page.eval("return await tolvaroDesktop.core.invoke('echo', {a: 1})"),
                         {"a": 1})
        with self.assertRaises(PageRejection) as caught:
            page.eval("return await tolvaroDesktop.core.invoke('nope', {})")
        self.assertEqual(caught.exception.text, "unknown command nope")

        wid = self.h.find_window(title=TITLE, program=program)
        wait_until(lambda: self.h.active_window() == wid, 5, "the window to get focus")
        self.h.key("ctrl+shift+k")
        event = self.h.wait_event("desktop://hotkey", role="main")
        self.assertEqual(event["payload"], "keypad")
        shot = self.h.screenshot(wid)
        self.assertEqual(shot.pixel(shot.width // 2, shot.height // 2), (0x20, 0xA0, 0x60))

        page.eval(f"const f = document.createElement('iframe');"
                  f"f.src = '{self.h.hosted.other_origin}/?role=frame';"
                  f"document.body.appendChild(f);")
        self.assertFalse(self.h.wait_page("frame")["hasDesktop"])
        self.assertEqual(self.h.page("frame").eval("return location.origin"),
                         self.h.hosted.other_origin)

        page.eval("setTimeout(() => location.reload(), 0)")
        self.h.wait_page("main", newer_than=info)
        self.assertEqual(page.eval("return fixture.role"), "main")

    def test_keypad_role(self):
        self.standin("--url", self.h.hosted.url("/keypad?mode=mini"), "--title", "Keypad")
        self.h.wait_page("keypad", timeout=20)
        self.assertEqual(self.h.page("keypad").eval("return location.pathname + location.search"),
                         "/keypad?mode=mini")


def make_xwd(width, height, bpp, byte_order, masks, pixels, name=b"w\0"):
    """Builds an XWD file the way xwd writes one (header big-endian, pixels in `byte_order`)."""
    step = bpp // 8
    bytes_per_line = width * step
    fields = [100 + len(name), 7, 2, 24, width, height, 0, byte_order, 32, byte_order, 32, bpp,
              bytes_per_line, 4, *masks, 8, 256, 0, width, height, 0, 0, 0]
    data = b"".join(f.to_bytes(4, "big") for f in fields) + name
    order = "little" if byte_order == 0 else "big"
    return data + b"".join(p.to_bytes(step, order) for p in pixels)


class ParserTest(unittest.TestCase):
    def test_xwd_formats(self):
        cases = [  # bits per pixel, byte order, masks, the pixels red, white, blue as written
            (32, 0, (0xFF0000, 0xFF00, 0xFF), [0xFF0000, 0xFFFFFF, 0x0000FF]),
            (32, 1, (0xFF0000, 0xFF00, 0xFF), [0xFF0000, 0xFFFFFF, 0x0000FF]),
            (16, 0, (0xF800, 0x07E0, 0x001F), [0xF800, 0xFFFF, 0x001F]),
        ]
        for bpp, order, masks, pixels in cases:
            with self.subTest(bpp=bpp, order=order):
                shot = parse_xwd(make_xwd(3, 1, bpp, order, masks, pixels))
                self.assertEqual((shot.width, shot.height), (3, 1))
                self.assertEqual([shot.pixel(x, 0) for x in range(3)],
                                 [(255, 0, 0), (255, 255, 255), (0, 0, 255)])

    def test_xprop_output(self):
        text = "\n".join([
            '_NET_WM_NAME(UTF8_STRING) = "Tolvaro \u2014 3 \\"unread\\""',
            'WM_NAME(STRING) = "Tolvaro \\342\\200\\224 3"',
            '_NET_WM_STATE(ATOM) = _NET_WM_STATE_ABOVE, _NET_WM_STATE_SKIP_TASKBAR',
            '_NET_WM_STATE_EMPTY(ATOM) = ',
            'WM_NORMAL_HINTS(WM_SIZE_HINTS):',
            '\t\tprogram specified minimum size: 300 by 400',
            '\t\tprogram specified maximum size: 300 by 400',
            'WM_STATE(WM_STATE):', '\t\twindow state: Iconic', '\t\ticon window: 0x0',
            'WM_TRANSIENT_FOR(WINDOW): window id # 0x1200003',
            '_NET_WM_PID(CARDINAL) = 4242',
            'WM_CLASS(STRING) = "tolvaro", "Tolvaro"',
        ])
        props = parse_xprop(1, text)
        self.assertEqual(props.title, 'Tolvaro \u2014 3 "unread"')
        self.assertEqual(props.wm_name, "Tolvaro \u2014 3")
        self.assertEqual(props.net_wm_state, ["_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"])
        self.assertEqual((props.min_size, props.max_size), ((300, 400), (300, 400)))
        self.assertEqual((props.wm_state, props.transient_for, props.pid),
                         ("Iconic", 0x1200003, 4242))
        self.assertEqual(props.wm_class, ["tolvaro", "Tolvaro"])
        self.assertEqual(props.net_wm_window_type, [])


def start_child_harness():
    """Starts a harness in a child Python process; answers the process and the harness's root."""
    script = (f"import sys, time; sys.path.insert(0, {HERE!r}); import harness;"
              f"h = harness.Harness({free_port()}, {free_port()}).start();"
              f"print(h.root, flush=True); time.sleep(60)")
    child = subprocess.Popen([PYTHON, "-c", script], stdout=subprocess.PIPE, text=True)
    return child, child.stdout.readline().strip()


class TeardownTest(unittest.TestCase):
    def test_nothing_is_left_behind(self):
        harness = Harness(hosted_port=free_port(), update_port=free_port()).start()
        program = harness.launch(["--orphan"], program=STANDIN)
        harness.find_window(title=TITLE, program=program)
        wait_until(lambda: any("sleep 300" in p[2] for p in harness.leftover_processes()), 5,
                   "the orphaned grandchild")
        root = harness.root
        harness.close()
        harness.close()
        self.assertEqual(harness.leftover_processes(), [])
        self.assertFalse(os.path.exists(root))

    def test_a_busy_port_is_reported_and_cleaned_up(self):
        first = Harness.for_test(self)
        before = set(os.listdir(tempfile.gettempdir()))
        with self.assertRaisesRegex(HarnessError, f"127.0.0.1:{first.hosted_port}.*in use"):
            Harness(hosted_port=first.hosted_port).start()
        after = set(os.listdir(tempfile.gettempdir()))
        self.assertEqual({n for n in after - before if n.startswith("tolvaro-it-")}, set())

    def test_daemons_die_with_a_killed_test_process(self):
        child, root = start_child_harness()
        self.addCleanup(shutil.rmtree, root, True)  # Nobody is left to remove it.
        self.assertTrue(leftover_processes({root}))
        child.kill()
        child.wait(10)
        child.stdout.close()
        # They die, but as orphans they come to us, the subreaper, and wait to be reaped.
        wait_until(lambda: all(p[1] == "Z" for p in leftover_processes({root})), 10,
                   lambda: f"the daemons to die: {leftover_processes({root})}")
        kill_run_processes({root}, set(), set())
        self.assertEqual(leftover_processes({root}), [])

    def test_sigterm_tears_down(self):
        child, root = start_child_harness()
        self.assertTrue(os.path.isdir(root))
        child.send_signal(signal.SIGTERM)
        self.assertEqual(child.wait(20), -signal.SIGTERM)
        child.stdout.close()
        self.assertEqual(leftover_processes({root}), [])
        self.assertFalse(os.path.exists(root))


if __name__ == "__main__":
    unittest.main()
