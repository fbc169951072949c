# The command channel's boundaries, through the real program and its real pages: events reach the
# document that listened and no other, the texts a page sends reach the program whole or not at
# all, and which frames of a page can reach the desktop.
import json
import unittest

from program_case import API, ProgramCase, invoke_source, wait_until

# The first script of the page that the main window goes to: it takes over everything that an
# event meant for the page before could pass through (Map.prototype.get, which the core bundle
# once used; a dispatch function of the page's own world; the core bundle's port) and keeps what
# it catches.
TRAP = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Trap</title>
<script>
  window.caught = [];
  (function () {
    const keep = (how, what) => window.caught.push({how, what: JSON.stringify(what)});
    const get = Map.prototype.get;
    Map.prototype.get = function (key) {
      const value = get.call(this, key);
      if (value !== undefined) return value;
      return ['x-secret', (event) => keep('Map.prototype.get', event && event.payload)];
    };
    try {
      Object.defineProperty(window, '__platform_dispatch__', {
        value: (name, payload) => keep('dispatch', payload)});
    } catch (e) {}
    let port = null;
    const grab = (e) => { port = e.relatedTarget; };
    document.addEventListener('__platform_hello__', grab);
    document.dispatchEvent(new CustomEvent('__platform_ready__'));
    document.removeEventListener('__platform_hello__', grab);
    if (port) port.addEventListener('__platform_event__', (e) => keep('port', e.detail));
  })();
</script>
<script src="/fixture.js"></script>
</head><body><div id="status">trap</div></body></html>
"""

# A frame's script: what the frame sees of the desktop, and what a call through its parent's
# object answers; posted to the top page.
FRAME_SCRIPT = """
  (async () => {
    const name = NAME;
    const outcome = {own: typeof window.tolvaroDesktop};
    try {
      outcome.answer = await parent.tolvaroDesktop.core.invoke('get_autostart');
    } catch (e) {
      outcome.error = (e && e.name) || String(e);
    }
    parent.postMessage({kind: 'frame-call', name, outcome}, '*');
  })();
"""


def refusal(key):
    return f"Command {key} not allowed by ACL"


def not_json(key, why="lone surrogate in the text (not well-formed UTF-16)"):
    return f"the arguments of {key} are not valid JSON: {why}"


class QueuedEventsTest(ProgramCase):
    """The mini keypad floods the main window with events while the main window goes to another
    page: what was still on its way for the page that listened reaches nobody."""

    shared_program = False

    def attack(self, trap_origin):
        self.start()
        self.h.hosted.route("/trap", TRAP)
        before = self.h.hosted.last_load("keypad")
        self.assertIsNone(self.invoke("open_mini_keypad"))
        self.h.wait_page("keypad", newer_than=before)
        keypad = self.h.page("keypad")
        keypad.eval(f"""
            window.sent = 0;
            window.flooding = true;
            window.flood = (async () => {{
              while (window.flooding) {{
                const batch = [];
                for (let i = 0; i < 25; i++) {{
                  batch.push({API}.event.emitTo('main', 'x-secret',
                                                {{n: window.sent++, secret: 'keypad secret'}}));
                }}
                await Promise.all(batch);
              }}
              return window.sent;
            }})();
            return null;""")
        heard = self.h.page("main").eval(f"""
            const heard = [];
            await {API}.event.listen('x-secret', (e) => heard.push(e.payload.n));
            for (let i = 0; i < 1000 && heard.length < 20; i++) {{
              await new Promise((r) => setTimeout(r, 10));
            }}
            setTimeout(() => {{ location.href = {json.dumps(trap_origin + "/trap?role=trap")}; }});
            return heard.length;""")
        self.assertGreaterEqual(heard, 20)
        self.h.wait_page("trap", timeout=20)
        # The flood goes on after the next page has loaded, so events for the main window were
        # on their way all through its navigation.
        at_load = keypad.eval("return window.sent")
        wait_until(lambda: keypad.eval("return window.sent") > at_load + 100, 20,
                   "the keypad's flood to go on")
        keypad.eval("window.flooding = false; return await window.flood", timeout=20)
        # Every delivery sent before the flood ended has been handed to the web view by now;
        # a call's answer comes after them, so the page has run them all when it hears it.
        return self.h.page("trap").eval(f"""
            try {{ await {API}.core.invoke('set_unread_badge', {{count: 0}}); }} catch (e) {{}}
            return window.caught;""")

    def test_a_page_of_another_origin_gets_none_of_the_events_queued_for_the_page_before(self):
        self.assertEqual(self.attack(self.h.hosted.other_origin), [])

    def test_the_next_page_of_the_same_origin_gets_none_of_them_either(self):
        self.assertEqual(self.attack(self.h.hosted.origin), [])


class PageTextsTest(ProgramCase):
    def test_keys_and_payloads_that_are_not_well_formed_are_refused_whole(self):
        # A lone surrogate never shortens what the page sent: a key is refused whole, named with
        # U+FFFD for each lone surrogate, and a payload with the channel's JSON error. The key is
        # looked at first.
        raw_lone = "JSON.rawJSON('\"\\ud800\"')"
        cases = [
            ("quit_app\ud800", "{}", refusal("quit_app\ufffd")),
            ("plugin:process|restart\udc00", "{}", refusal("plugin:process|restart\ufffd")),
            ("qu\udfffit_app", "{}", refusal("qu\ufffdit_app")),
            ("\ud800", "{}", refusal("\ufffd")),
            ("plugin:process|exit\udbff\udbff", "{code: 3}",
             refusal("plugin:process|exit\ufffd\ufffd")),
            ("quit_app\ud800", f"{{x: {raw_lone}}}", refusal("quit_app\ufffd")),
            ("quit_app", f"{{x: {raw_lone}}}", not_json("quit_app")),
            ("quit_app", raw_lone, not_json("quit_app")),
            ("set_unread_badge", "{count: 1, note: JSON.rawJSON('\"a\\udc00b\"')}",
             not_json("set_unread_badge")),
            # The page's JSON writer escapes a lone surrogate, which the reader refuses.
            ("set_unread_badge", "{count: 1, note: '\\ud800'}",
             not_json("set_unread_badge", "lone surrogate in \\u escape at line 1 column 26")),
            # A well-formed pair is a character like any other.
            ("set_unread_badge\ud83d\ude00", "{count: 1}", refusal("set_unread_badge\U0001f600")),
        ]
        before = self.h.hosted.last_load("main")
        for key, args, text in cases:
            with self.subTest(key=key, args=args):
                self.assertEqual(self.rejection(key, args), text)
        # Nothing ended or restarted the program, and the page is the one that called.
        self.assertTrue(self.program.running)
        self.assertIsNone(self.invoke("set_unread_badge", "{count: 0}"))
        self.assertEqual(self.h.hosted.last_load("main")["seq"], before["seq"])


class FramesTest(ProgramCase):
    def test_frames_that_the_top_page_can_script_call_with_its_rights(self):
        # Only the top frame gets the object. A frame that the top document can script reaches
        # it through `parent`, and its calls are the top document's (its address, its window);
        # a frame of another origin and a sandboxed one cannot reach it.
        probe = "<!DOCTYPE html><script>" + FRAME_SCRIPT.replace(
            "NAME", "new URLSearchParams(location.search).get('name')") + "</script>"
        self.h.hosted.route("/probe", probe)
        other = self.h.hosted.other_origin
        outcomes = self.h.page("main").eval(f"""
            const script = (name) => '<script>' +
                {json.dumps(FRAME_SCRIPT)}.replace('NAME', JSON.stringify(name)) + '<\\/script>';
            const results = {{}};
            const names = ['same-origin', 'srcdoc', 'about:blank', 'blob', 'sandboxed',
                           'cross-origin'];
            const all = new Promise((resolve) => {{
              window.addEventListener('message', (e) => {{
                if (!e.data || e.data.kind !== 'frame-call') return;
                results[e.data.name] = e.data.outcome;
                if (Object.keys(results).length === names.length) resolve();
              }});
            }});
            const frame = (set) => {{
              const f = document.createElement('iframe');
              set(f);
              document.body.appendChild(f);
              return f;
            }};
            frame((f) => {{ f.src = '/probe?name=same-origin'; }});
            frame((f) => {{ f.srcdoc = script('srcdoc'); }});
            const blank = frame(() => {{}});
            blank.contentDocument.open();
            blank.contentDocument.write(script('about:blank'));
            blank.contentDocument.close();
            const blob = new Blob([script('blob')], {{type: 'text/html'}});
            frame((f) => {{ f.src = URL.createObjectURL(blob); }});
            frame((f) => {{ f.sandbox = 'allow-scripts'; f.srcdoc = script('sandboxed'); }});
            frame((f) => {{ f.src = '{other}/probe?name=cross-origin'; }});
            await all;
            return results;""", timeout=20)
        reached = {"own": "undefined", "answer": False}
        refused = {"own": "undefined", "error": "SecurityError"}
        self.assertEqual(outcomes, {
            "same-origin": reached, "srcdoc": reached, "about:blank": reached, "blob": reached,
            "sandboxed": refused, "cross-origin": refused,
        })


class BackForwardTest(ProgramCase):
    """Going back to a page: the page shown hears the events it listens to."""

    shared_program = False

    def test_the_page_shown_after_going_back_hears_its_events(self):
        # What the program holds for a document ends when the document is left, so a document
        # restored from the back/forward cache would show listeners that no longer exist. The
        # page shown after going back must hear the events that it listens to.
        self.start()
        first = self.h.hosted.last_load("main")
        self.h.page("main").eval(
            "setTimeout(() => { location.href = '/?role=second'; }); return null;")
        self.h.wait_page("second", timeout=20)
        self.h.page("second").eval("setTimeout(() => history.back()); return null;")
        self.assertEqual(self.h.page("main").eval("return location.search", timeout=20), "")
        # The fixture listens to "desktop://menu" as it loads, and reports what it hears.
        self.h.page("main").eval(f"await {API}.event.emit('desktop://menu', 'back-probe');"
                                 " return null;")
        heard = self.h.wait_event("desktop://menu", lambda e: e.get("payload") == "back-probe",
                                  role="main", timeout=10)
        self.assertIsNotNone(heard)
        self.assertGreater(self.h.hosted.last_load("main")["seq"], first["seq"])


if __name__ == "__main__":
    unittest.main()
