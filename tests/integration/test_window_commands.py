# The page's window and web view interfaces through the real program: every change is read back
# from the X server and the window manager, every query is compared with what the X tools see,
# also after the window was moved, resized, focused or minimised from outside.
import json
import os
import unittest

from harness import Harness
from program_case import API, PageRejection, ProgramCase, wait_until

MAIN, KEYPAD = "Tolvaro", "Tolvaro Keypad"
KEYPAD_SIZE = (360, 560)
PAGE_COLOUR = {"main": (0x20, 0xA0, 0x60), "keypad": (0x60, 0x40, 0xC0)}
CURRENT = f"{API}.window.getCurrent()"

# Every command the two windows may call, by the method of a window object that sends it.
BOTH = {
    "availableMonitors": "available_monitors", "close": "close",
    "currentMonitor": "current_monitor", "cursorPosition": "cursor_position", "hide": "hide",
    "innerPosition": "inner_position", "innerSize": "inner_size",
    "internalToggleMaximize": "internal_toggle_maximize", "isAlwaysOnTop": "is_always_on_top",
    "isClosable": "is_closable", "isDecorated": "is_decorated", "isEnabled": "is_enabled",
    "isFocused": "is_focused", "isFullscreen": "is_fullscreen",
    "isMaximizable": "is_maximizable", "isMaximized": "is_maximized",
    "isMinimizable": "is_minimizable", "isMinimized": "is_minimized",
    "isResizable": "is_resizable", "isVisible": "is_visible",
    "monitorFromPoint": "monitor_from_point", "outerPosition": "outer_position",
    "outerSize": "outer_size", "primaryMonitor": "primary_monitor",
    "scaleFactor": "scale_factor", "setFocus": "set_focus", "show": "show", "theme": "theme",
    "title": "title",
}
# The commands of the main window alone, each with arguments it would accept.
MAIN_ONLY = {
    "center": "{}", "maximize": "{}", "minimize": "{}", "set_badge_count": "{count: 1}",
    "set_badge_label": "{text: null}", "set_position": "{x: 10, y: 10}",
    "set_size": "{width: 1100, height: 700}", "set_title": "{title: 'x'}",
    "start_dragging": "{}", "unmaximize": "{}", "unminimize": "{}",
}
MAIN_ONLY_METHODS = ["center", "maximize", "minimize", "setBadgeCount", "setBadgeLabel",
                     "setPosition", "setSize", "setTitle", "startDragging", "unmaximize",
                     "unminimize"]


def position(x, y):
    return {"x": x, "y": y, "scaleFactor": 1}


def size(width, height):
    return {"width": width, "height": height, "scaleFactor": 1}


class WindowCase(ProgramCase):
    def window(self, title=MAIN):
        return self.h.find_window(title=title, program=self.program)

    def call(self, method_and_args, role="main", target=CURRENT):
        """Calls a method of a window object in the page of `role` and returns its answer."""
        return self.h.page(role).eval(f"return await {target}.{method_and_args}")

    def open_keypad(self):
        self.assertIsNone(self.invoke("open_mini_keypad"))
        window = self.window(KEYPAD)
        self.h.wait_page("keypad")
        return window

    def wait_props(self, window, predicate, what):
        """Waits until the window's properties satisfy `predicate`; returns them."""
        def check():
            props = self.h.xprop(window)
            return props if predicate(props) else None
        return wait_until(check, 5, lambda: f"{what}; the window has {self.h.xprop(window)}")

    def wait_answer(self, method, expected, role="main"):
        wait_until(lambda: self.call(method, role) == expected, 5,
                   lambda: f"{method} to answer {expected}; it answers {self.call(method, role)}")

    def restore_main(self):
        """The main window as it opens: shown, neither minimised nor maximised, 1440 x 900."""
        for command in ("unminimize", "show", "unmaximize"):
            self.assertIsNone(self.invoke(f"plugin:window|{command}"))
        main = self.window(MAIN)
        self.wait_props(main, lambda p: "_NET_WM_STATE_MAXIMIZED_VERT" not in p.net_wm_state,
                        "the main window unmaximised")
        self.invoke("plugin:window|set_size", "{width: 1440, height: 900}")
        self.wait_props(main, lambda p: p.geometry[2:] == (1440, 900), "the main window's size")
        return main

    def close_keypad(self):
        self.assertIsNone(self.invoke("close_mini_keypad"))
        wait_until(lambda: not self.h.x11.matching(title=KEYPAD, visible=False), 10,
                   "the keypad to close")


class PageInterfaceTest(WindowCase):
    def test_both_windows_get_frozen_interfaces_with_a_method_per_command(self):
        self.open_keypad()
        for role, label in (("main", "main"), ("keypad", "mini-keypad")):
            with self.subTest(role=role):
                found = self.h.page(role).eval(f"""
                    const api = {API}, w = api.window.getCurrent(), v = api.webview.getCurrent();
                    const d = (name) => Object.getOwnPropertyDescriptor(api, name);
                    return {{
                      writable: [d('window').writable, d('webview').writable],
                      frozen: [Object.isFrozen(api.window), Object.isFrozen(api.webview),
                               Object.isFrozen(w), Object.isFrozen(v)],
                      labels: [w.label, v.label, v.windowLabel],
                      methods: Object.keys(w).filter((k) => typeof w[k] === 'function').sort(),
                      webview: Object.keys(v).filter((k) => typeof v[k] === 'function').sort(),
                      globals: Object.getOwnPropertyNames(window).filter(
                          (n) => n.startsWith('__platform_label')),
                    }};""")
                self.assertEqual(found["writable"], [False, False])
                self.assertEqual(found["frozen"], [True, True, True, True])
                self.assertEqual(found["labels"], [label, label, label])
                methods = sorted(list(BOTH) + MAIN_ONLY_METHODS)
                self.assertEqual(found["methods"], methods)
                self.assertEqual(found["webview"],
                                 ["internalToggleDevtools", "webviewPosition", "webviewSize"])
                self.assertEqual(found["globals"], [])

    def test_windows_and_web_views_by_label(self):
        self.open_keypad()
        self.assertEqual(self.h.page("main").eval(f"""
            const all = await {API}.window.getAllWindows();
            const views = await {API}.webview.getAllWebviews();
            return [all.map((w) => w.label), views.map((v) => [v.label, v.windowLabel]),
                    await {API}.core.invoke('plugin:webview|get_all_webviews'),
                    (await {API}.window.getByLabel('mini-keypad')).label,
                    await {API}.window.getByLabel('nope')]"""),
            [["main", "mini-keypad"], [["main", "main"], ["mini-keypad", "mini-keypad"]],
             [{"label": "main", "windowLabel": "main"},
              {"label": "mini-keypad", "windowLabel": "mini-keypad"}],
             "mini-keypad", None])
        # A window object of another window acts on that window: the main page reads the
        # keypad's size and hides and shows it.
        keypad = self.window(KEYPAD)
        other = f"(await {API}.window.getByLabel('mini-keypad'))"
        self.assertEqual(self.call("innerSize()", target=other), size(*KEYPAD_SIZE))
        self.assertIsNone(self.call("hide()", target=other))
        self.wait_props(keypad, lambda p: p.map_state != "IsViewable", "the keypad hidden")
        self.assertTrue(self.h.xprop(self.window(MAIN)).map_state == "IsViewable")
        self.assertIsNone(self.call("show()", target=other))
        self.wait_props(keypad, lambda p: p.map_state == "IsViewable", "the keypad shown")
        # The keypad's page may act on the main window through its label, with the commands
        # it is granted.
        main = self.window(MAIN)
        self.assertIsNone(self.invoke("plugin:window|hide", "{label: 'main'}", role="keypad"))
        self.wait_props(main, lambda p: p.map_state != "IsViewable", "the main window hidden")
        self.assertIsNone(self.invoke("plugin:window|show", "{label: 'main'}", role="keypad"))
        self.wait_props(main, lambda p: p.map_state == "IsViewable", "the main window shown")
        # And it closes the keypad by label.
        self.assertIsNone(self.call("close()", target=other))
        wait_until(lambda: not self.h.x11.matching(title=KEYPAD, visible=False), 10,
                   "the keypad to close")


class QueryTest(WindowCase):
    def setUp(self):
        self.main = self.restore_main()
        self.keypad = self.open_keypad()

    def expected(self, window, role):
        props = self.h.xprop(window)
        x, y, width, height = props.geometry
        fx, fy, fwidth, fheight = props.frame
        screen = {"name": "screen", "position": {"x": 0, "y": 0},
                  "size": {"width": self.h.screen[0], "height": self.h.screen[1]},
                  "workArea": {"position": {"x": 0, "y": 0},
                               "size": {"width": self.h.screen[0], "height": self.h.screen[1]}},
                  "scaleFactor": 1}
        return {
            "innerPosition()": position(x, y), "innerSize()": size(width, height),
            "outerPosition()": position(fx, fy), "outerSize()": size(fwidth, fheight),
            "scaleFactor()": 1, "title()": props.title,
            "isVisible()": True, "isMinimized()": False, "isFullscreen()": False,
            "isMaximized()": "_NET_WM_STATE_MAXIMIZED_VERT" in props.net_wm_state,
            "isAlwaysOnTop()": "_NET_WM_STATE_ABOVE" in props.net_wm_state,
            "isDecorated()": True, "isResizable()": True, "isClosable()": True,
            "isMaximizable()": True, "isMinimizable()": True, "isEnabled()": True,
            "theme()": "light",
            "currentMonitor()": screen, "primaryMonitor()": screen,
            "availableMonitors()": [screen],
            "monitorFromPoint({x: 10, y: 10})": screen,
            "monitorFromPoint({x: 5000, y: 10, unit: 'physical'})": None,
            "cursorPosition()": position(321, 234),
        }

    def test_queries_answer_what_the_desktop_shows(self):
        self.h.x11.run("xdotool", "mousemove", "321", "234")
        self.h.activate(self.keypad)
        for role, window in (("main", self.main), ("keypad", self.keypad)):
            self.wait_answer("isFocused()", role == "keypad", role)
            for method, expected in self.expected(window, role).items():
                with self.subTest(role=role, method=method):
                    self.assertEqual(self.call(method, role), expected)
        # The keypad is the one kept above the others.
        self.assertEqual([self.call("isAlwaysOnTop()", r) for r in ("main", "keypad")],
                         [False, True])

    def test_queries_follow_changes_made_from_outside(self):
        run = self.h.x11.run
        run("xdotool", "windowmove", str(self.main), "100", "80")
        props = self.wait_props(self.main, lambda p: p.frame[:2] == (100, 80), "the move")
        self.wait_answer("innerPosition()", position(*props.geometry[:2]))
        self.wait_answer("outerPosition()", position(100, 80))
        run("xdotool", "windowsize", str(self.main), "1100", "720")
        self.wait_props(self.main, lambda p: p.geometry[2:] == (1100, 720), "the resize")
        self.wait_answer("innerSize()", size(1100, 720))
        self.h.activate(self.main)
        self.wait_answer("isFocused()", True)
        self.wait_answer("isFocused()", False, role="keypad")
        self.h.activate(self.keypad)
        self.wait_answer("isFocused()", False)
        self.wait_answer("isFocused()", True, role="keypad")
        self.h.minimize(self.main)
        self.wait_answer("isMinimized()", True)
        self.h.activate(self.main)
        self.wait_answer("isMinimized()", False)
        for change, expected in (("add", True), ("remove", False)):
            run("wmctrl", "-i", "-r", f"0x{self.main:x}", "-b",
                f"{change},maximized_vert,maximized_horz")
            self.wait_answer("isMaximized()", expected)
        for change, expected in (("remove", False), ("add", True)):
            run("wmctrl", "-i", "-r", f"0x{self.keypad:x}", "-b", f"{change},above")
            self.wait_answer("isAlwaysOnTop()", expected, role="keypad")

    def test_web_view_geometry_matches_the_painted_page(self):
        for role, window in (("main", self.main), ("keypad", self.keypad)):
            with self.subTest(role=role):
                answer = self.h.page(role).eval(f"""
                    const v = {API}.webview.getCurrent();
                    return [await v.webviewPosition(), await v.webviewSize()]""")
                width, height = self.h.xprop(window).geometry[2:]
                top = answer[0]["y"]
                self.assertEqual(answer, [position(0, top), size(width, height - top)])
                # The page's colour begins right below the menu bar.
                def painted():
                    shot = self.h.screenshot(window)
                    return shot if shot.pixel(width // 2, height - 5) == PAGE_COLOUR[role] else None
                shot = wait_until(painted, 10, lambda: f"the {role} page painted; "
                                  f"{self.h.screenshot(window).pixel(width // 2, height - 5)}")
                self.assertGreater(top, 0)
                self.assertNotEqual(shot.pixel(width // 2, top - 1), PAGE_COLOUR[role])
                self.assertEqual(shot.pixel(width // 2, top + 1), PAGE_COLOUR[role])


class ChangeTest(WindowCase):
    def setUp(self):
        self.main = self.restore_main()

    def test_size_position_and_centre(self):
        cases = [
            ("setSize({width: 1100, height: 700})", lambda p: p.geometry[2:] == (1100, 700)),
            ("setSize({width: 1200, height: 750, unit: 'physical'})",
             lambda p: p.geometry[2:] == (1200, 750)),
            ("setPosition({x: 120, y: 90})", lambda p: p.frame[:2] == (120, 90)),
            ("setPosition({x: 40, y: 30, unit: 'physical'})", lambda p: p.frame[:2] == (40, 30)),
            ("center()", lambda p: (p.frame[0] == (self.h.screen[0] - p.frame[2]) // 2 and
                                    p.frame[1] == (self.h.screen[1] - p.frame[3]) // 2)),
        ]
        for method, done in cases:
            with self.subTest(method=method):
                self.assertIsNone(self.call(method))
                props = self.wait_props(self.main, done, method)
                self.assertEqual(self.call("outerPosition()"), position(*props.frame[:2]))
                self.assertEqual(self.call("innerSize()"), size(*props.geometry[2:]))

    def test_state_changes(self):
        def state(name):
            return lambda p: name in p.net_wm_state
        def no_state(name):
            return lambda p: name not in p.net_wm_state
        maximised, unmaximised = (state("_NET_WM_STATE_MAXIMIZED_VERT"),
                                  no_state("_NET_WM_STATE_MAXIMIZED_VERT"))
        cases = [
            ("maximize()", maximised), ("unmaximize()", unmaximised),
            ("internalToggleMaximize()", maximised), ("internalToggleMaximize()", unmaximised),
            ("minimize()", lambda p: p.wm_state == "Iconic"),
            ("unminimize()", lambda p: p.wm_state == "Normal"),
            ("hide()", lambda p: p.map_state != "IsViewable"),
            ("show()", lambda p: p.map_state == "IsViewable"),
        ]
        for method, done in cases:
            with self.subTest(method=method):
                self.assertIsNone(self.call(method))
                self.wait_props(self.main, done, method)
        # A maximised window is not moved or resized behind the window manager's back.
        self.assertIsNone(self.call("maximize()"))
        self.wait_props(self.main, maximised, "maximised")
        for command, args, verb in (("set_size", "{width: 1100, height: 700}", "resized"),
                                    ("set_position", "{x: 1, y: 1}", "moved"),
                                    ("center", None, "centred")):
            with self.subTest(command=command):
                self.assertEqual(self.rejection(f"plugin:window|{command}", args),
                                 f"window `main` is maximised: unmaximise it before it is {verb}")

    def test_title_and_focus(self):
        keypad = self.open_keypad()
        try:
            self.assertIsNone(self.call("setTitle('Tolvaro – a title of its own ✓')"))
            self.wait_props(self.main, lambda p: p.title == "Tolvaro – a title of its own ✓",
                            "the new title")
            self.assertEqual(self.call("title()"), "Tolvaro – a title of its own ✓")
        finally:
            self.invoke("plugin:window|set_title", "{title: 'Tolvaro'}")
            self.wait_props(self.main, lambda p: p.title == MAIN, "the title back")
        self.h.activate(keypad)
        self.assertIsNone(self.call("setFocus()"))
        wait_until(lambda: self.h.active_window() == self.main, 5, "the main window focused")
        self.assertIsNone(self.call("setFocus()", role="keypad"))
        wait_until(lambda: self.h.active_window() == keypad, 5, "the keypad focused")

    def test_the_keypad_acts_on_itself_and_may_not_call_the_main_only_commands(self):
        keypad = self.open_keypad()
        self.assertEqual(self.call("innerSize()", "keypad"), size(*KEYPAD_SIZE))
        self.assertIsNone(self.call("hide()", "keypad"))
        self.wait_props(keypad, lambda p: p.map_state != "IsViewable", "the keypad hidden")
        self.assertEqual(self.h.xprop(self.main).map_state, "IsViewable")
        self.assertIsNone(self.invoke("plugin:window|show", "{label: 'mini-keypad'}"))
        self.wait_props(keypad, lambda p: p.map_state == "IsViewable", "the keypad shown")
        before = self.h.xprop(keypad).geometry
        for command, args in MAIN_ONLY.items():
            with self.subTest(command=command):
                key = f"plugin:window|{command}"
                self.assertEqual(self.rejection(key, args, role="keypad"),
                                 f"Command {key} not allowed by ACL")
                # Also when it names the main window.
                self.assertEqual(self.rejection(key, "{label: 'main'}", role="keypad"),
                                 f"Command {key} not allowed by ACL")
        self.assertEqual(self.h.xprop(keypad).geometry, before)

    def test_start_dragging_moves_the_window_with_the_held_button(self):
        self.close_keypad()  # nothing above the main window where the pointer goes
        self.assertEqual(self.rejection("plugin:window|start_dragging"),
                         "start_dragging moves the window from a mouse button held down on it, "
                         "and no mouse button is down")
        self.h.activate(self.main)
        self.h.page("main").eval(f"""
            document.addEventListener('mousedown', () => {CURRENT}.startDragging().then(
                (value) => fixture.report({{kind: 'event', event: 'drag', payload: value}}),
                (error) => fixture.report({{kind: 'event', event: 'drag', payload: error}})),
                {{once: true}});
            return null""")
        x, y = self.h.xprop(self.main).frame[:2]
        run = self.h.x11.run
        run("xdotool", "mousemove", str(x + 300), str(y + 300), "mousedown", "1")
        try:
            self.assertIsNone(self.h.wait_event("drag", role="main")["payload"])
            for step in range(1, 6):
                run("xdotool", "mousemove", str(x + 300 + 30 * step), str(y + 300 + 20 * step))
            # The window manager may pull the frame a few pixels towards an edge it passes.
            self.wait_props(self.main, lambda p: abs(p.frame[0] - x - 150) <= 12 and
                            abs(p.frame[1] - y - 100) <= 12, "the window to follow the pointer")
        finally:
            run("xdotool", "mouseup", "1")


class ArgumentErrorTest(WindowCase):
    def test_argument_errors_name_the_value_and_change_nothing(self):
        self.open_keypad()
        main = self.restore_main()
        before = self.h.xprop(main)
        cases = [
            ("set_size", "{}",
             "invalid args `width` for command `set_size`: command set_size missing required key "
             "width"),
            ("set_size", "{width: '800', height: 700}",
             "invalid args `width` for command `set_size`: invalid type: string \"800\", expected "
             "a number"),
            ("set_size", "{width: 0, height: 700}",
             "invalid args `width` for command `set_size`: invalid value: integer `0`, expected a "
             "width from 1 to 32767 physical pixels"),
            ("set_size", "{width: 1100, height: 40000}",
             "invalid args `height` for command `set_size`: invalid value: integer `40000`, "
             "expected a height from 1 to 32767 physical pixels"),
            ("set_size", "{width: 1100, height: 700, unit: 'px'}",
             "invalid args `unit` for command `set_size`: invalid value: string \"px\", expected "
             "\"logical\" or \"physical\""),
            ("set_size", "{width: 1100, height: 700, unit: 1}",
             "invalid args `unit` for command `set_size`: invalid type: integer `1`, expected "
             "\"logical\" or \"physical\""),
            ("set_size", "{width: 800, height: 600}",
             "window `main` cannot be smaller than its minimum size, 1024x680 physical pixels"),
            ("set_position", "{x: 40000.5, y: 0}",
             "invalid args `x` for command `set_position`: invalid value: floating point "
             "`40000.5`, expected a coordinate from -32768 to 32767 physical pixels"),
            ("set_position", "{x: 1, y: null}",
             "invalid args `y` for command `set_position`: invalid type: null, expected a number"),
            ("monitor_from_point", "{x: 'a', y: 0}",
             "invalid args `x` for command `monitor_from_point`: invalid type: string \"a\", "
             "expected a number"),
            ("set_title", "{}",
             "invalid args `title` for command `set_title`: command set_title missing required "
             "key title"),
            ("set_title", "{title: 5}",
             "invalid args `title` for command `set_title`: invalid type: integer `5`, expected "
             "a string"),
            ("set_title", "{title: 'a\\u0000b'}",
             "invalid args `title` for command `set_title`: a window title cannot hold the "
             "character U+0000"),
            ("set_badge_count", "{count: -1}",
             "invalid args `count` for command `set_badge_count`: invalid value: integer `-1`, "
             "expected a whole number from 0 to 9223372036854775807, or null"),
            ("set_badge_count", "{count: 2.5}",
             "invalid args `count` for command `set_badge_count`: invalid type: floating point "
             "`2.5`, expected a whole number from 0 to 9223372036854775807, or null"),
            ("set_badge_label", "{text: 3}",
             "invalid args `text` for command `set_badge_label`: invalid type: integer `3`, "
             "expected a string or null"),
            ("inner_size", "{label: 5}",
             "invalid args `label` for command `inner_size`: invalid type: integer `5`, expected "
             "a string"),
            ("inner_size", "{label: 'nope'}", "there is no window with label `nope`"),
            ("set_size", "{label: 'Main', width: 1100, height: 700}",
             "there is no window with label `Main`"),
            ("inner_size", "new Uint8Array([1])",
             "invalid args `label` for command `inner_size`: command inner_size expected a value "
             "for key label but the IPC call used a bytes payload"),
        ]
        for command, args, text in cases:
            with self.subTest(command=command, args=args):
                self.assertEqual(self.rejection(f"plugin:window|{command}", args), text)
        for command, args, text in [
                ("webview_size", "{label: 'nope'}", "there is no web view with label `nope`"),
                ("webview_position", "{label: []}",
                 "invalid args `label` for command `webview_position`: invalid type: sequence, "
                 "expected a string")]:
            with self.subTest(command=command, args=args):
                self.assertEqual(self.rejection(f"plugin:webview|{command}", args), text)
        after = self.h.xprop(main)
        self.assertEqual((after.geometry, after.title), (before.geometry, before.title))


class DevtoolsTest(WindowCase):
    def test_the_inspector_opens_and_closes_in_the_test_build(self):
        main = self.restore_main()
        width, height = self.h.xprop(main).geometry[2:]

        def bottom_is_page():
            return self.h.screenshot(main).pixel(width // 2, height - 5) == PAGE_COLOUR["main"]
        wait_until(bottom_is_page, 10, "the page painted")
        toggle = f"{API}.webview.getCurrent().internalToggleDevtools()"
        self.assertIsNone(self.h.page("main").eval(f"return await {toggle}"))
        wait_until(lambda: not bottom_is_page(), 10, "the inspector to show below the page")
        self.assertIsNone(self.h.page("main").eval(f"return await {toggle}"))
        wait_until(bottom_is_page, 10, "the inspector to go")


class WithoutDevtoolsTest(unittest.TestCase):
    """A program whose windows leave developer tools to the build's default, off in a release:
    the platform demo program."""

    def test_the_inspector_is_refused(self):
        demo = os.environ.get("PLATFORM_DEMO_BIN")
        if not demo or not os.access(demo, os.X_OK):
            self.skipTest("PLATFORM_DEMO_BIN does not name the demo program")
        h = Harness.for_test(self)
        program = h.launch(program=demo, env_extra={"DEMO_URL": h.hosted.origin + "/"})
        self.addCleanup(lambda: program.running and program.kill())
        h.wait_page("main", timeout=20)
        with self.assertRaises(PageRejection) as caught:
            h.page("main").eval(f"return await {API}.webview.getCurrent().internalToggleDevtools()")
        self.assertEqual(caught.exception.text, "the developer tools are not available: this "
                         "build of the program leaves them out")


class BadgeTest(WindowCase):
    def test_the_badge_count_reaches_the_launcher_and_a_label_is_refused(self):
        for count_js, count, visible in (("7", 7, True), ("0", None, False),
                                         ("12", 12, True), ("null", None, False)):
            with self.subTest(count=count_js):
                self.assertIsNone(self.call(f"setBadgeCount({count_js})"))
                self.h.wait_launcher_update(
                    lambda u: u["properties"].get("count-visible") == visible and
                    (count is None or u["properties"].get("count") == count))
        self.assertIsNone(self.call("setBadgeLabel(null)"))
        self.assertEqual(self.rejection("plugin:window|set_badge_label", "{text: '3'}"),
                         "the desktop's launcher shows a count only: a badge label cannot be "
                         "shown (set_badge_count sets a count)")
        # Without a launcher the count is refused, not answered as shown.
        self.h.stop_daemon("unity-owner")
        text = "the desktop shows no launcher badge: no launcher is running"

        def refused():
            try:
                self.invoke("plugin:window|set_badge_count", "{count: 3}")
            except Exception as e:  # noqa: BLE001 - the rejection is what is waited for
                return getattr(e, "text", None) == text
            return False
        wait_until(refused, 5, "set_badge_count to be refused without a launcher")


class DarkThemeTest(WindowCase):
    @classmethod
    def launch_env(cls, harness):
        settings = harness.path("home", ".config", "gtk-3.0")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-application-prefer-dark-theme=1\n")
        return None

    def test_the_desktops_dark_preference_is_the_windows_theme(self):
        self.open_keypad()
        self.assertEqual([self.call("theme()", role) for role in ("main", "keypad")],
                         ["dark", "dark"])


if __name__ == "__main__":
    unittest.main()
