# Integration tests of the platform runtime, through the platform demo program (tests/support):
# the real command channel, web view, event bus, windows and single-instance hand-over.
import json
import os
import re
import subprocess
import time
import unittest

from harness import Harness, PageRejection, wait_until

DEMO = os.environ.get("PLATFORM_DEMO_BIN")
API = "window.tolvaroDesktop"


# Takes the core bundle's port as a page could: asking the bundle to say hello again, on the
# document, and reading the port from the hello event. Leaves it in `port`.
GRAB_PORT = """
    let port = null;
    const grab = (e) => { port = e.relatedTarget; };
    document.addEventListener('__platform_hello__', grab);
    document.dispatchEvent(new CustomEvent('__platform_ready__'));
    document.removeEventListener('__platform_hello__', grab);
    if (!port) throw new Error('no port');
"""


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
        # Views into a larger buffer send their own bytes only; every byte value survives.
        self.assertEqual(self.page().eval(invoke(
            "bytes_len", "new Uint8Array(Uint8Array.from({length: 300}, (_, i) => i % 256)"
            ".buffer, 10, 256)")), {"length": 256, "sum": 255 * 256 // 2})
        self.assertEqual(self.page().eval(invoke(
            "bytes_len", "new DataView(new Uint8Array(4 * 1024 * 1024).fill(3).buffer)"),
            timeout=30), {"length": 4 * 1024 * 1024, "sum": 3 * 4 * 1024 * 1024})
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
        big_bytes = self.page().eval(f"""
            try {{ await {API}.core.invoke('bytes_len', new Uint8Array(16 * 1024 * 1024 + 1)); }}
            catch (e) {{ return e; }}
            return 'accepted';""", timeout=60)
        self.assertEqual(big_bytes, "the call's arguments are larger than 16 MiB")
        echoed = self.page().eval(f"""
            const v = await {API}.core.invoke('echo', {{s: 'y'.repeat(1024 * 1024)}});
            return v.s.length;""")
        self.assertEqual(echoed, 1024 * 1024)
        self.assertTrue(program.running)


    def test_calls_crafted_by_the_page_get_clear_answers(self):
        # A page may get hold of the core bundle's port and send the bridge call events of its own;
        # the channel reads them as hostile input and still answers each one.
        self.start()
        answers = self.page().eval(GRAB_PORT + """
            const replies = new Map();
            port.addEventListener('__platform_reply__', (e) => {
              const end = e.detail.indexOf('\\n');
              replies.set(e.detail.slice(0, end), e.detail.slice(end + 1));
            });
            const calls = {
              big: 'json\\n"' + 'x'.repeat(17 * 1024 * 1024) + '"\\necho',
              kind: 'xml\\n{}\\necho',
              base64: 'bytes\\n!!!!\\nbytes_len',
              json: 'json\\n{\\necho',
              short: 'json',
              loneKey: 'json\\n{}\\nech\\ud800o',
              lonePayload: 'json\\n"\\udc00"\\necho',
            };
            let id = 900000;
            const ids = {};
            for (const [name, rest] of Object.entries(calls)) {
              ids[name] = String(++id);
              port.dispatchEvent(new CustomEvent('__platform_call__',
                                                 {detail: ids[name] + '\\n' + rest}));
            }
            port.dispatchEvent(new CustomEvent('__platform_call__',
                                               {detail: 'x\\njson\\n{}\\necho'}));
            ids.id = 'x';
            for (let i = 0; i < 100 && replies.size < 8; i++) {
              await new Promise((r) => setTimeout(r, 50));
            }
            const out = {};
            for (const [name, key] of Object.entries(ids)) out[name] = replies.get(key) || null;
            return out;""", timeout=60)
        # Each answer is "0" (a rejection) and the rejection's JSON text.
        prefix = "the command channel could not read the call: "
        self.assertTrue((answers.pop("json") or "").startswith(
            '0"the arguments of echo are not valid JSON: '))
        self.assertEqual(answers, {
            "big": '0"the call\'s arguments are larger than 16 MiB"',
            "kind": '0"' + prefix + 'its payload kind is neither json nor bytes"',
            "base64": '0"the raw-bytes arguments of bytes_len are not valid base64"',
            "short": '0"' + prefix + 'it ends before its command key"',
            "id": '0"' + prefix + 'its call id is not a number of 1 to 15 digits"',
            # The demo admits every key; one that is not well-formed is refused all the same.
            "loneKey": '0"Command ech\ufffdo not allowed by ACL"',
            "lonePayload": '0"the arguments of echo are not valid JSON: lone surrogate in the '
                           'text (not well-formed UTF-16)"',
        })


class ChannelSecurityTest(RuntimeTest):
    def test_a_message_without_the_valid_key_is_dropped_with_one_line_naming_no_key(self):
        # No page can reach the channel's handler, so the program itself forges the messages,
        # from inside the channel's isolated world.
        program = self.start()
        wrong = "ab" * 32
        forged = [f"{wrong}\n{self.h.hosted.origin}/\n1\njson\n{{}}\necho",  # a wrong key
                  "no key at all",
                  {"not": "a string"}]
        for message in forged:
            with self.subTest(message=message):
                # The channel gives no answer; the engine settles the post with no value.
                outcome = self.page().eval(invoke("forge", json.dumps({"message": message})))
                self.assertIn(outcome, ("answered undefined", "no answer"))
        wait_until(lambda: program.stderr_text().count("channel key") >= len(forged), 5,
                   "the refusals")
        lines = [l for l in program.stderr_text().splitlines() if "channel key" in l]
        self.assertEqual(len(lines), len(forged), program.stderr_text())
        self.assertNotIn(wrong, program.stderr_text())
        self.assertIsNone(re.search(r"[0-9a-f]{32}", program.stderr_text()))
        # The page's own calls still work.
        self.assertEqual(self.page().eval(invoke("echo", "1")), 1)

    def test_the_page_never_sees_the_key_or_the_handler(self):
        self.start()
        # Even a page that gets hold of the core bundle's port sees its own calls and answers only.
        seen = self.page().eval(GRAB_PORT + f"""
            const details = [];
            const keep = (e) => details.push(String(e.detail));
            port.addEventListener('__platform_call__', keep);
            port.addEventListener('__platform_reply__', keep);
            await {API}.core.invoke('echo', {{x: 1}});
            await {API}.core.invoke('bytes_len', new Uint8Array([7]));
            const handlers = window.webkit && window.webkit.messageHandlers;
            return {{details, handler: !!(handlers && handlers.channel),
                     globals: Object.getOwnPropertyNames(window).filter(
                         (n) => n.startsWith('__'))}};""")
        self.assertEqual(len(seen["details"]), 4, seen)
        for detail in seen["details"]:
            self.assertIsNone(re.search(r"[0-9a-f]{32}", detail), detail)
        self.assertFalse(seen["handler"])
        self.assertEqual(seen["globals"], [])

    def test_cross_origin_frames_get_no_api_and_no_access(self):
        program = self.start()
        other = self.h.hosted.other_origin
        self.page().eval(f"""
            const f = document.createElement('iframe');
            f.src = '{other}/?role=frame';
            document.body.appendChild(f);
            return null;""")
        frame = self.h.wait_page("frame", timeout=15)
        self.assertFalse(frame["hasDesktop"])
        # A crafted attempt from the frame: no handler in its world, no way into the top
        # document, and neither its own events nor messages to the parent reach the channel.
        outcome = self.page("frame").eval("""
            const handlers = window.webkit && window.webkit.messageHandlers;
            let parentDocument;
            try { parentDocument = typeof parent.document; } catch (e) { parentDocument = e.name; }
            const call = '1\\njson\\n{"forged": "frame"}\\nreport';
            const port = document.createElement('span');
            document.dispatchEvent(new MouseEvent('__platform_hello__', {relatedTarget: port}));
            const taken = !port.dispatchEvent(
                new CustomEvent('__platform_call__', {detail: call, cancelable: true}));
            parent.postMessage(call, '*');
            parent.postMessage({type: '__platform_call__', detail: call}, '*');
            return {handler: !!(handlers && handlers.channel), webkit: typeof window.webkit,
                    parentDocument, taken};""")
        self.assertEqual(outcome, {"handler": False, "webkit": "undefined",
                                   "parentDocument": "SecurityError", "taken": False})
        # The top page's own calls still go through, and nothing the frame sent arrived.
        self.assertIsNone(self.page().eval(invoke("report", "{from: 'top'}")))
        program.wait_output('REPORT {"from":"top"}')
        self.assertNotIn("forged", program.stdout_text())

    def test_a_top_page_of_another_origin_is_refused_by_the_authority(self):
        self.start(DEMO_URL=self.h.hosted.other_origin + "/",
                   DEMO_ALLOWED_ORIGIN=self.h.hosted.origin)
        self.assertEqual(self.rejection(invoke("echo")).value, "Command echo not allowed by ACL")

    def test_calls_survive_a_content_security_policy_without_connect_src(self):
        with open(os.path.join(self.h.hosted.root, "index.html"), "rb") as f:
            page = f.read()
        self.h.hosted.route("/strict", page, headers={
            "Content-Security-Policy": "connect-src 'self'"})
        self.start(DEMO_URL=self.h.hosted.origin + "/strict?role=main")
        self.assertTrue(self.page().info["href"].endswith("/strict?role=main"))
        self.assertEqual(self.page().eval(invoke("echo", "{a: 1}")), {"a": 1})
        self.assertEqual(self.page().eval(invoke("bytes_len", "new Uint8Array([5, 6])")),
                         {"length": 2, "sum": 11})
        # The policy holds for the page's own requests all the same.
        blocked = self.page().eval(f"""
            try {{ await fetch('{self.h.hosted.other_origin}/fixture.js'); return 'fetched'; }}
            catch (e) {{ return 'blocked'; }}""")
        self.assertEqual(blocked, "blocked")

    def test_an_answer_after_the_page_or_window_went_away_is_harmless(self):
        program = self.start()
        first = self.h.wait_page("main")
        self.page().eval(f"""
            {API}.core.invoke('later', {{ms: 600}});
            setTimeout(() => location.reload(), 100);
            return null;""")
        self.h.wait_page("main", timeout=15, newer_than=first)
        # A window closed while its page waits for an answer.
        self.assertIsNone(self.page().eval(invoke("open_local")))
        program.wait_output("REPORT", timeout=15)
        self.assertIsNone(self.page().eval(invoke("close_while_pending", "{label: 'local'}")))
        wait_until(lambda: not self.h.x11.matching(title="Local page"), 5, "the window to close")
        time.sleep(1.0)  # both late answers have been given by now
        self.assertTrue(program.running)
        self.assertEqual(self.page().eval(invoke("later", "{ms: 10}")), "late")
        self.assertNotIn("CRITICAL", program.stderr_text())

    def test_calls_still_work_after_the_page_rewrites_its_document(self):
        self.start()
        answer = self.page().eval(f"""
            await new Promise((resolve) => setTimeout(() => {{
              document.open(); document.write('<p>rewritten</p>'); document.close(); resolve();
            }}, 0));
            return [document.body.textContent, await {API}.core.invoke('echo', 2)];""")
        self.assertEqual(answer, ["rewritten", 2])


NOT_SHOWN = "the call was refused: its document is not the one that its web view shows"


class CallerAddressTest(RuntimeTest):
    def claimed(self, address, js):
        """Runs `js` (one call) with the bridge's next message claiming `address`."""
        return self.page().eval(
            f"await {API}.core.invoke('claim_address', {{address: {json.dumps(address)}}});" + js)

    def test_a_call_claiming_another_origin_than_the_page_shown_is_refused(self):
        # The demo admits its hosted origin and its local scheme; the page of the other origin
        # may call nothing (but the probe). A message of its web view that claims an admitted
        # address, as a late message of a document that has gone would, is refused before the
        # access decision, and so is any claim of another origin.
        self.start(DEMO_URL=self.h.hosted.other_origin + "/",
                   DEMO_ALLOWED_ORIGIN=self.h.hosted.origin)
        cases = [
            (self.h.hosted.other_origin + "/", "Command echo not allowed by ACL"),
            (self.h.hosted.other_origin + "/elsewhere?q#f", "Command echo not allowed by ACL"),
            (self.h.hosted.origin + "/", NOT_SHOWN),
            ("demo-local://localhost/index.html", NOT_SHOWN),
            ("http://127.0.0.2:1/", NOT_SHOWN),
            ("blob:" + self.h.hosted.origin + "/1234", NOT_SHOWN),
            ("about:blank", NOT_SHOWN),
        ]
        for address, text in cases:
            with self.subTest(address=address):
                with self.assertRaises(PageRejection) as caught:
                    self.claimed(address, invoke("echo", "1"))
                self.assertEqual(caught.exception.value, text)

    def test_a_call_claiming_another_address_of_the_same_origin_goes_through(self):
        # A document of the same origin has the same rights (and a page's own history changes
        # keep its origin).
        self.start()
        for address in (self.h.hosted.origin + "/", self.h.hosted.origin + "/other/path?x=1#y",
                        "blob:" + self.h.hosted.origin + "/5678"):
            with self.subTest(address=address):
                self.assertEqual(self.claimed(address, invoke("echo", "7")), 7)
        with self.assertRaises(PageRejection) as caught:
            self.claimed("demo-local://localhost/index.html", invoke("echo", "1"))
        self.assertEqual(caught.exception.value, NOT_SHOWN)
        self.assertEqual(self.page().eval(
            "history.pushState(null, '', '/pushed?x');" + invoke("echo", "8")), 8)

    def test_calls_go_on_while_a_navigation_to_another_origin_is_pending(self):
        # Until the next page is committed, the web view still shows the calling document, so its
        # calls still count as its own: they go on while the next page's answer is held back,
        # whether the page itself or the program started the navigation.
        program = self.start()
        with open(os.path.join(self.h.hosted.root, "index.html"), "rb") as f:
            self.h.hosted.route("/held", f.read())
        self.addCleanup(self.h.hosted.release)
        starts = {
            "page": "location.href = next;",
            "program": f"{API}.core.invoke('load_url', {{url: next}});",
        }
        for by, start in starts.items():
            with self.subTest(by=by):
                self.h.hosted.hold("/held")
                before = self.h.wait_page("main")
                next_url = f"{self.h.hosted.other_origin}/held?role=next-{by}"
                self.page().eval(f"""
                    const next = {json.dumps(next_url)};
                    (async () => {{
                      setTimeout(() => {{ {start} }});
                      for (let n = 0; ; n++) {{
                        await {API}.core.invoke('report', {{pending: n}});
                        await new Promise((r) => setTimeout(r, 20));
                      }}
                    }})();
                    return null;""")
                self.h.hosted.wait_held("/held", 1, timeout=10)
                reports = len(self.lines(program, "REPORT "))
                wait_until(lambda: len(self.lines(program, "REPORT ")) >= reports + 3, 10,
                           "calls while the navigation is pending")
                self.h.hosted.release("/held")
                self.assertEqual(self.h.wait_page("next-" + by, timeout=15)["origin"],
                                 self.h.hosted.other_origin)
                # Back to the first page for the next case.
                self.page("next-" + by).eval(
                    f"setTimeout(() => {{ location.href = '{self.h.hosted.origin}/'; }}); "
                    "return null;")
                self.h.wait_page("main", timeout=15, newer_than=before)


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

    def test_a_delivery_reaches_only_listeners_of_its_own_event(self):
        # A delivery names handler ids; one that names the ids of other events' handlers (here
        # every id up to 200), as a page may craft on the core bundle's port, reaches only the
        # callbacks of its own event.
        self.start()
        seen = self.page().eval(GRAB_PORT + f"""
            const seen = [];
            const un = await {API}.event.listen('demo://mine', (e) => seen.push(e.event));
            const pairs = Array.from({{length: 200}}, (_, i) => [0, i + 1]);
            for (const name of ['demo://other', 'demo://mine']) {{
              port.dispatchEvent(new CustomEvent('__platform_event__',
                                                 {{detail: JSON.stringify([name, pairs, 'x'])}}));
            }}
            await un();
            return seen;""")
        self.assertEqual(seen, ["demo://mine"])

    def test_calls_answers_and_events_use_no_built_in_that_the_page_replaced(self):
        # Nothing on the way of a call, an answer or an event uses a built-in that the page can
        # replace: a page that breaks them all still calls, hears answers and gets its events.
        self.start()
        got = self.page().eval(f"""
            let heard;
            const event = new Promise((resolve) => {{ heard = resolve; }});
            const un = await {API}.event.listen('demo://ping', (e) => heard(e.payload));
            const broken = () => {{ throw new Error('a replaced built-in was used'); }};
            const saved = [[Map.prototype, 'get'], [Map.prototype, 'set'], [Map.prototype, 'has'],
                           [Map.prototype, 'delete'], [Array.prototype, 'push'],
                           [String.prototype, 'indexOf'], [String.prototype, 'slice'],
                           [String.prototype, 'charAt'], [JSON, 'parse'], [JSON, 'stringify'],
                           [Promise.prototype, 'then'], [Promise, 'reject'], [Promise, 'resolve'],
                           [Object, 'create'], [EventTarget.prototype, 'addEventListener'],
                           [EventTarget.prototype, 'dispatchEvent'], [window, 'setTimeout']]
                .map(([o, k]) => [o, k, o[k]]);
            const invoke = {API}.core.invoke;
            let answer = null, payload = null, error = null;
            for (const [o, k] of saved) o[k] = broken;
            try {{
              const emitted = invoke('emit', {{event: 'demo://ping', payload: {{n: 1}}}});
              answer = await invoke('echo', {{a: 'b'}});
              await emitted;
              payload = await event;
            }} catch (e) {{
              error = String(e);
            }} finally {{
              for (const [o, k, v] of saved) o[k] = v;
            }}
            await un();
            return {{answer, payload, error}};""")
        self.assertEqual(got, {"answer": {"a": "b"}, "payload": {"n": 1}, "error": None})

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
        # The sizes and limits are those of the whole window, menu bar included.
        self.assertEqual(props.min_size, (320, 480))
        self.assertEqual(props.max_size, (420, 640))
        self.assertEqual(props.geometry[2:], (360, 560))

    def test_the_main_window_has_its_size_with_the_menu_bar_inside(self):
        program = self.start()
        props = self.h.xprop(self.h.find_window(title="Platform demo", program=program))
        self.assertEqual(props.geometry[2:], (640, 480))
        self.assertEqual(props.min_size, (320, 240))
        # The page gets what the menu bar leaves.
        inner = self.page().eval("return [innerWidth, innerHeight]")
        self.assertEqual(inner[0], 640)
        self.assertTrue(400 < inner[1] < 480, inner)

    def test_show_or_focus_after_close_in_one_turn_cancels_the_close(self):
        self.start()
        for then, stays in (("show", True), ("unminimize", True), ("set_focus", True),
                            ("hide", False), ("none", False)):
            for worker in (False, True):
                with self.subTest(then=then, worker=worker):
                    args = json.dumps({"then": then, "worker": worker})
                    self.assertEqual(self.page().eval(invoke("close_then", args)), stays)
                    wait_until(lambda: not self.h.x11.matching(title="Probe closing"), 5,
                               "the probe window to close")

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
