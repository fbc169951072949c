# Integration tests of the platform runtime, through the platform demo program (tests/support):
# the real command channel, web view, event bus, windows and single-instance hand-over.
import json
import os
import re
import subprocess
import unittest

from harness import Harness, PageRejection, wait_until

DEMO = os.environ.get("PLATFORM_DEMO_BIN")
API = "window.tolvaroDesktop"


def invoke(command, args="{}"):
    return f"return await {API}.core.invoke({json.dumps(command)}, {args})"


class RuntimeTest(unittest.TestCase):
    def setUp(self):
        if not DEMO or not os.access(DEMO, os.X_OK):
            self.skipTest("PLATFORM_DEMO_BIN does not name the demo program")
        self.h = Harness.for_test(self)

    def start(self, **env):
        env.setdefault("DEMO_URL", self.h.hosted.origin + "/")
        program = self.h.launch(program=DEMO, env_extra=env)
        self.addCleanup(lambda: program.running and program.kill())
        program.wait_output("SETUP", timeout=20)
        self.h.wait_page("main", timeout=20)
        return program

    def page(self, role="main"):
        return self.h.page(role)

    def rejection(self, js, role="main"):
        with self.assertRaises(PageRejection) as caught:
            self.page(role).eval(js)
        return caught.exception

    def lines(self, program, prefix):
        return [l[len(prefix):] for l in program.stdout_text().splitlines() if l.startswith(prefix)]


class CommandsTest(RuntimeTest):
    def test_answers_values_rejections_and_argument_errors(self):
        self.start()
        self.assertEqual(self.page().eval(invoke("echo", "{a: [1, 'x', null]}")),
                         {"a": [1, "x", None]})
        self.assertEqual(self.page().eval(invoke("add", "{a: 2, b: 40}")), 42)
        self.assertEqual(self.page().eval(invoke("later", "{ms: 50}")), "late")
        cases = [
            (invoke("fail"), "deliberate failure"),
            (invoke("add", "{a: 1}"),
             "invalid args `b` for command `add`: command add missing required key b"),
            (invoke("add", "{a: 1, b: 'x'}"),
             'invalid args `b` for command `add`: invalid type: string "x", expected u32'),
            (invoke("add", "new Uint8Array([1])"),
             "invalid args `a` for command `add`: command add expected a value for key a but "
             "the IPC call used a bytes payload"),
            (invoke("no_such_command"), "Command no_such_command not found"),
            (invoke("plugin:nosuch|thing"), "Command thing not found"),
            (invoke("plugin:event|nope"), "Command nope not found"),
            (invoke("plugin:event"), "Command  not found"),
        ]
        for js, text in cases:
            with self.subTest(js=js):
                self.assertEqual(self.rejection(js).value, text)

    def test_raw_bytes_reach_the_handler_as_bytes(self):
        self.start()
        self.assertEqual(self.page().eval(invoke("bytes_len", "new Uint8Array([1, 2, 250])")),
                         {"length": 3, "sum": 253})
        self.assertEqual(self.page().eval(invoke("bytes_len", "new ArrayBuffer(1000)")),
                         {"length": 1000, "sum": 0})
        self.assertEqual(self.rejection(invoke("echo", "new Uint8Array(4)")).value,
                         "echo takes JSON")

    def test_hostile_requests_get_clear_answers(self):
        program = self.start()
        # Over the size limit, and well within it.
        big = self.page().eval(f"""
            try {{ await {API}.core.invoke('echo', {{s: 'x'.repeat(17 * 1024 * 1024)}}); }}
            catch (e) {{ return e; }}
            return 'accepted';""", timeout=60)
        self.assertEqual(big, "the call's arguments are larger than 16 MiB")
        echoed = self.page().eval(f"""
            const v = await {API}.core.invoke('echo', {{s: 'y'.repeat(1024 * 1024)}});
            return v.s.length;""")
        self.assertEqual(echoed, 1024 * 1024)
        self.assertTrue(program.running)


class ChannelSecurityTest(RuntimeTest):
    def test_a_wrong_key_is_refused_with_one_line_naming_no_key(self):
        program = self.start()
        outcome = self.page().eval("""
            const wrong = 'ab'.repeat(32);
            try {
              await fetch('demo-ipc://localhost/echo', {method: 'POST', body: '{}',
                          headers: {'X-Channel-Key': wrong, 'X-Channel-Payload': 'json'}});
              return 'answered';
            } catch (e) { return 'failed'; }""")
        self.assertEqual(outcome, "failed")
        self.page().eval("""
            try { await fetch('demo-ipc://localhost/echo', {method: 'POST', body: '{}'}); }
            catch (e) {}
            return null;""")
        wait_until(lambda: program.stderr_text().count("channel key") >= 2, 5, "two refusals")
        lines = [l for l in program.stderr_text().splitlines() if "channel key" in l]
        self.assertEqual(len(lines), 2, program.stderr_text())
        self.assertNotIn("ab" * 32, program.stderr_text())
        self.assertIsNone(re.search(r"[0-9a-f]{32}", program.stderr_text()))
        # The page's own calls still work.
        self.assertEqual(self.page().eval(invoke("echo", "1")), 1)

    def test_cross_origin_frames_get_no_api_and_no_access(self):
        self.start()
        other = self.h.hosted.other_origin
        self.page().eval(f"""
            const f = document.createElement('iframe');
            f.src = '{other}/?role=frame';
            document.body.appendChild(f);
            return null;""")
        frame = self.h.wait_page("frame", timeout=15)
        self.assertFalse(frame["hasDesktop"])
        outcome = self.page("frame").eval("""
            try {
              const r = await fetch('demo-ipc://localhost/echo', {method: 'POST', body: '{}'});
              return 'status ' + r.status;
            } catch (e) { return 'failed'; }""")
        self.assertEqual(outcome, "failed")

    def test_a_top_page_of_another_origin_is_refused_by_the_authority(self):
        self.start(DEMO_URL=self.h.hosted.other_origin + "/",
                   DEMO_ALLOWED_ORIGIN=self.h.hosted.origin)
        self.assertEqual(self.rejection(invoke("echo")).value, "Command echo not allowed by ACL")


class EventsTest(RuntimeTest):
    def test_native_emit_reaches_page_listeners(self):
        self.start()
        got = self.page().eval(f"""
            const seen = [];
            const un = await {API}.event.listen('demo://ping', (e) => seen.push(e));
            await {API}.core.invoke('emit', {{event: 'demo://ping', payload: {{n: 1}}}});
            await new Promise((r) => setTimeout(r, 300));
            await un();
            await {API}.core.invoke('emit', {{event: 'demo://ping', payload: {{n: 2}}}});
            await new Promise((r) => setTimeout(r, 300));
            return seen;""")
        self.assertEqual(len(got), 1)
        self.assertEqual(got[0]["event"], "demo://ping")
        self.assertEqual(got[0]["payload"], {"n": 1})
        self.assertIsInstance(got[0]["id"], int)
        # The fixture page's own listener of "desktop://menu" hears a native broadcast.
        self.page().eval(invoke("emit", "{event: 'desktop://menu', payload: 'zoom-in'}"))
        self.assertEqual(self.h.wait_event("desktop://menu")["payload"], "zoom-in")

    def test_page_emit_reaches_native_listener_on_a_worker(self):
        program = self.start()
        self.assertIsNone(self.page().eval(
            f"return await {API}.event.emit('demo://from-page', {{x: [1, 2]}})"))
        self.assertIsNone(self.page().eval(
            f"return await {API}.event.emitTo('main', 'demo://from-page', 'to-main')"))
        program.wait_output('NATIVE demo://from-page "to-main" worker')
        self.assertIn('NATIVE demo://from-page {"x":[1,2]} worker', program.stdout_text())
        once = self.page().eval(f"""
            let calls = 0;
            await {API}.event.once('demo://once', () => calls++);
            await {API}.event.emit('demo://once', 1);
            await {API}.event.emit('demo://once', 2);
            await new Promise((r) => setTimeout(r, 300));
            return calls;""")
        self.assertEqual(once, 1)

    def test_bad_event_names_are_rejected(self):
        self.start()
        for js in (f"return await {API}.event.emit('bad name', 1)",
                   f"return await {API}.event.listen('', () => {{}})"):
            with self.subTest(js=js):
                self.assertIn("invalid event name", self.rejection(js).value)


class WindowsTest(RuntimeTest):
    def test_local_scheme_serves_the_asset(self):
        program = self.start()
        self.assertIsNone(self.page().eval(invoke("open_local")))
        program.wait_output("REPORT", timeout=15)
        report = json.loads(self.lines(program, "REPORT ")[0])
        self.assertEqual(report["origin"], "demo-local://localhost")
        self.assertEqual(report["local"], {"from": "demo-local://localhost/index.html"})
        self.assertEqual(self.rejection(invoke("open_local")).value,
                         "a window with label `local` already exists")

    def test_window_options_reach_the_window_manager(self):
        program = self.start()
        self.assertIsNone(self.page().eval(invoke("open_panel")))
        props = self.h.xprop(self.h.find_window(title="Demo panel", program=program))
        self.assertIn("_NET_WM_STATE_ABOVE", props.net_wm_state)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", props.net_wm_state)
        self.assertIn("_NET_WM_STATE_SKIP_PAGER", props.net_wm_state)
        # The limits are the content's; the menu bar's height comes on top of them.
        min_w, min_h = props.min_size
        max_w, max_h = props.max_size
        self.assertEqual((min_w, max_w), (320, 420))
        self.assertEqual(max_h - min_h, 640 - 480)
        self.assertGreater(min_h, 480)

    def test_pages_cannot_open_windows(self):
        program = self.start()
        before = len(self.h.windows())
        opened = self.page().eval("return window.open('about:blank') === null")
        self.assertTrue(opened)
        self.assertEqual(len(self.h.windows()), before)
        self.assertTrue(program.running)

    def test_closing_the_last_window_exits_with_0(self):
        program = self.start()
        # Closed a little later, so that the page can still report the call's answer.
        self.assertIsNone(self.page().eval(
            f"setTimeout(() => {API}.core.invoke('close_window', {{label: 'main'}}), 200);"
            "return null;"))
        self.assertEqual(program.wait_exit(10), 0)

    def test_exit_from_a_worker_thread_uses_its_code(self):
        program = self.start()
        self.page().eval(invoke("exit_from_worker", "{code: 7}"))
        self.assertEqual(program.wait_exit(10), 7)

    def test_process_service_exit(self):
        program = self.start()
        self.assertIn("expected i32", self.rejection(invoke("plugin:process|exit",
                                                            "{code: 'x'}")).value)
        try:
            self.page().eval(invoke("plugin:process|exit", "{code: 3}"), timeout=3)
        except Exception:
            pass  # the page may not hear the answer before the process ends
        self.assertEqual(program.wait_exit(10), 3)

    def test_menu_accelerator_delivers_the_selection(self):
        program = self.start()
        window = self.h.find_window(title="Platform demo", program=program)
        self.h.activate(window)
        self.h.key("ctrl+shift+d")
        program.wait_output("MENU demo-item", timeout=5)

    def test_a_destroyed_window_answers_with_errors(self):
        self.start()
        answers = self.page().eval(invoke("stale_window"), timeout=15)
        gone = "window `probe` has been closed"
        self.assertEqual(answers[:6], [gone] * 6)
        self.assertEqual(answers[6], "window queries answer on the main thread only")

    def test_restart_runs_the_program_again(self):
        program = self.start()
        first = self.h.wait_page("main")
        try:
            self.page().eval(f"return await {API}.process.relaunch()", timeout=3)
        except Exception:
            pass  # the page is gone with the old image
        wait_until(lambda: program.stdout_text().count("SETUP") == 2, 20, "a second start")
        self.h.wait_page("main", timeout=20, newer_than=first)
        self.assertTrue(program.running)
        self.assertEqual(self.page().eval(invoke("echo", "2")), 2)

    def test_launcher_badge(self):
        self.start()
        self.page().eval(invoke("badge", "{count: 5}"))
        update = self.h.wait_launcher_update(lambda u: u["properties"].get("count") == 5)
        self.assertTrue(update["properties"]["count-visible"])
        self.page().eval(invoke("badge", "{count: 0}"))
        self.h.wait_launcher_update(lambda u: u["properties"].get("count-visible") is False)


class StartupTest(RuntimeTest):
    def test_setup_failure_is_fatal(self):
        program = self.h.launch(program=DEMO, env_extra={"DEMO_FAIL_SETUP": "1",
                                                         "DEMO_URL": self.h.hosted.origin + "/"})
        self.assertEqual(program.wait_exit(20), 101)
        self.assertIn("Failed to setup app: error encountered during setup hook: "
                      "the demo was asked to fail", program.stderr_text())

    def test_no_display_is_fatal(self):
        program = self.h.launch(program=DEMO, env_extra={"DISPLAY": None})
        self.assertEqual(program.wait_exit(20), 101)
        self.assertIn("cannot open display", program.stderr_text())

    def test_second_launch_hands_over_and_exits_0(self):
        first = self.start()
        second = self.h.launch(program=DEMO, args=["--flag", "caf\udce9"],
                               env_extra={"DEMO_URL": self.h.hosted.origin + "/"})
        self.assertEqual(second.wait_exit(20), 0)
        first.wait_output("SECOND", timeout=5)
        argv, cwd = self.lines(first, "SECOND ")[0].split(" ", 1)
        self.assertEqual(json.loads(argv)[1:], ["--flag", "caf\ufffd"])
        self.assertEqual(json.loads(cwd), self.h.path("home"))
        # A launch from a directory that has been deleted hands over "" as its directory.
        gone = self.h.path("home", "gone")
        third = self.h.launch(program="/bin/sh", args=[
            "-c", f'mkdir "{gone}" && cd "{gone}" && rmdir "{gone}" && exec "{DEMO}" x'])
        self.assertEqual(third.wait_exit(20), 0)
        wait_until(lambda: len(self.lines(first, "SECOND ")) == 2, 5, "the third launch")
        argv, cwd = self.lines(first, "SECOND ")[1].split(" ", 1)
        self.assertEqual(json.loads(cwd), "")
        self.assertTrue(first.running)

    def test_the_hand_over_method_checks_its_arguments(self):
        first = self.start()
        name = "org.example.platform-demo.SingleInstance"
        # dbus-send does not look at the introspection data, so the wrong call reaches the
        # program as it is.
        call = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=" + name,
             "/org/example/platform_demo/SingleInstance",
             "org.SingleInstance.DBus.ExecuteCallback", "int32:42"],
            env=self.h.env, capture_output=True, text=True, timeout=20)
        self.assertNotEqual(call.returncode, 0)
        self.assertIn("InvalidArgs", call.stderr)
        ok = subprocess.run(
            ["gdbus", "call", "--session", "--dest", name, "--object-path",
             "/org/example/platform_demo/SingleInstance", "--method",
             "org.SingleInstance.DBus.ExecuteCallback", "['a', 'b']", "/tmp"],
            env=self.h.env, capture_output=True, text=True, timeout=20)
        self.assertEqual(ok.returncode, 0, ok.stderr)
        first.wait_output('SECOND ["a","b"] "/tmp"')
        self.assertTrue(first.running)


if __name__ == "__main__":
    unittest.main()
