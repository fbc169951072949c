# What pages make and ask about, through the real program: the application's facts and
# listeners, path arithmetic and base directories as tables, images round-tripped through real
# PNG and JPEG bytes, the paths images may not be read from, and the resource table's ids closed,
# misused and dropped with their page.
import json
import os
import unittest

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

from program_case import API, ProgramCase, wait_until  # noqa: E402

IDENTIFIER = "com.tolvaro.desktop.test"
PIXELS = [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
          10, 20, 30, 128, 200, 100, 50, 0, 255, 255, 255, 255]  # 3x2


def encoded(kind, alpha=True):
    """PNG or JPEG bytes of the 3x2 test image, made by gdk-pixbuf."""
    data = GLib.Bytes.new(bytes(PIXELS))
    pixbuf = GdkPixbuf.Pixbuf.new_from_bytes(data, GdkPixbuf.Colorspace.RGB, True, 8, 3, 2, 12)
    if not alpha:
        pixbuf = pixbuf.new_subpixbuf(0, 0, 3, 2).copy()
        flat = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, 3, 2)
        pixbuf.composite(flat, 0, 0, 3, 2, 0, 0, 1, 1, GdkPixbuf.InterpType.NEAREST, 255)
        pixbuf = flat
    options = (["quality"], ["100"]) if kind == "jpeg" else ([], [])
    ok, buffer = pixbuf.save_to_bufferv(kind, *options)
    assert ok
    return list(buffer)


class PageObjectsTest(ProgramCase):
    def call(self, js):
        return self.h.page("main").eval(js)

    def api(self, expression):
        return self.call(f"return await {API}.{expression}")

    def refusal(self, expression):
        return self.rejection_of(f"await {API}.{expression}")

    def rejection_of(self, js, role="main"):
        result = self.h.page(role).eval(
            f"try {{ {js}; return {{answered: true}}; }} catch (e) {{ return {{error: e}}; }}")
        self.assertIn("error", result, f"{js} was answered")
        self.assertIsInstance(result["error"], str)
        return result["error"]

    def test_application_facts(self):
        facts = self.call(f"const a = {API}.app; return [await a.name(), await a.version(), "
                          "await a.identifier(), await a.platformVersion(), await a.bundleType()]")
        self.assertEqual(facts[:3], ["Tolvaro", "1.0.3", IDENTIFIER])
        self.assertRegex(facts[3], r"^\d+\.\d+\.\d+$")
        self.assertIn(facts[4], ("appimage", "deb", "rpm", None))
        self.assertEqual(facts[4], os.environ.get("TOLVARO_BUNDLE_TYPE", "appimage") or None)

    def test_application_listeners(self):
        ids = self.call(f"""const a = {API}.app;
            window.backCalls = 0;
            const one = await a.registerListener('back-button', () => window.backCalls++);
            const two = await a.registerListener('back-button', () => window.backCalls++);
            return [one, two];""")
        self.assertNotEqual(ids[0], ids[1])
        self.assertIsNone(self.api(f"app.removeListener('back-button', {ids[0]})"))
        cases = [
            ("app.registerListener('backButton', () => 0)",
             "unknown application event `backButton`; the events are back-button"),
            (f"app.removeListener('back-button', {ids[0]})", f"resource {ids[0]} has been closed"),
            ("app.removeListener('pause', 1)",
             "unknown application event `pause`; the events are back-button"),
            ("core.invoke('plugin:app|register_listener', {event: 'back-button'})",
             "invalid args `handler` for command `register_listener`: command register_listener "
             "missing required key handler"),
        ]
        for expression, text in cases:
            with self.subTest(expression):
                self.assertEqual(self.refusal(expression), text)
        image = self.api("image.new(new Uint8Array(4), 1, 1).then(i => i.rid)")
        self.assertEqual(self.refusal(f"app.removeListener('back-button', {image})"),
                         f"resource {image} is an image, not an application listener")
        self.assertEqual(self.call("return window.backCalls"), 0)

    def test_path_arithmetic(self):
        cases = [
            ("basename('/a/b/')", "b"), ("basename('/a/b.txt', '.txt')", "b"),
            ("basename('/')", ""), ("dirname('/a/b/')", "/a"), ("dirname('a')", "."),
            ("dirname('/a')", "/"), ("extname('.bashrc')", ""), ("extname('a.tar.gz')", ".gz"),
            ("extname('a.')", "."), ("isAbsolute('/x')", True), ("isAbsolute('x/')", False),
            ("normalize('a/../../b')", "../b"), ("normalize('//a/./b//')", "/a/b"),
            ("normalize('')", "."), ("join('a', '', '/b', '../c')", "a/c"), ("join()", "."),
            ("resolve('a', 'b')", "/a/b"), ("resolve('/x', 'y', '/z', '..')", "/"),
            ("resolve()", "/"),
        ]
        results = self.call("const p = %s.path; return await Promise.all([%s])"
                            % (API, ", ".join(f"p.{e}" for e, _ in cases)))
        for (expression, expected), got in zip(cases, results):
            with self.subTest(expression):
                self.assertEqual(got, expected)
        self.assertEqual(self.refusal("path.join('a', 3)"),
                         "invalid args `paths` for command `join`: invalid type: integer `3`, "
                         "expected a string")
        self.assertEqual(self.refusal("core.invoke('plugin:path|dirname', {})"),
                         "invalid args `path` for command `dirname`: command dirname missing "
                         "required key path")

    def test_base_directories(self):
        home = self.h.path("home")
        cases = [
            ("home", None, home),
            ("config", None, f"{home}/.config"),
            ("data", None, f"{home}/.local/share"),
            ("localData", None, f"{home}/.local/share"),
            ("cache", None, f"{home}/.cache"),
            ("runtime", None, self.h.path("runtime")),
            ("temp", None, self.h.path("tmp")),
            ("fonts", None, f"{home}/.local/share/fonts"),
            ("desktop", None, f"{home}/Desktop"),
            ("appConfig", None, f"{home}/.config/{IDENTIFIER}"),
            ("appData", "icons/a.png", f"{home}/.local/share/{IDENTIFIER}/icons/a.png"),
            ("appLocalData", "", f"{home}/.local/share/{IDENTIFIER}"),
            ("appCache", "../x", f"{home}/.cache/x"),
            ("appLog", None, f"{home}/.local/state/{IDENTIFIER}/logs"),
        ]
        for name, sub, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.api(f"path.resolveDirectory({json.dumps(name)}, "
                                          f"{json.dumps(sub)})"), expected)
        self.assertEqual(self.refusal("path.resolveDirectory('pictures')"),
                         "the pictures directory is not configured on this desktop "
                         f"(XDG_PICTURES_DIR is not set in {home}/.config/user-dirs.dirs)")
        self.assertTrue(self.refusal("path.resolveDirectory('Pictures')")
                        .startswith("unknown base directory `Pictures`; the directories are home, "))

    def test_images_round_trip_through_png_and_jpeg(self):
        made = self.call(f"""const i = {API}.image;
            const a = await i.new(new Uint8Array({json.dumps(PIXELS)}), 3, 2);
            const b = await i.fromBytes(new Uint8Array({json.dumps(encoded('png'))}));
            const c = await i.fromBytes({json.dumps(encoded('jpeg', alpha=False))});
            const out = [];
            for (const x of [a, b, c]) out.push([x.rid, await x.size(), Array.from(await x.rgba()),
                                                 (await x.rgba()) instanceof Uint8Array]);
            return out;""")
        for rid, size, rgba, typed in made:
            self.assertEqual(size, {"width": 3, "height": 2})
            self.assertTrue(typed)
        self.assertEqual(made[0][2], PIXELS)
        self.assertEqual(made[1][2], PIXELS)
        self.assertEqual(made[2][2][3::4], [255] * 6)
        self.assertEqual(len({m[0] for m in made}), 3)

    def test_images_refused(self):
        cases = [
            ("image.new([1, 2, 3], 1, 1)", "an image of 1x1 needs 4 bytes of RGBA pixels, got 3"),
            ("image.new([0, 0, 0, 256], 1, 1)",
             "invalid args `rgba` for command `new`: invalid value: integer `256`, expected u8"),
            ("image.new([], 0, 5)", "an image of 0x5 is outside the sizes taken (1x1 to "
                                    "8192x8192, at most 16777216 pixels)"),
            ("image.fromBytes(new Uint8Array([1, 2, 3]))", None),
            ("image.fromBytes('png')", "invalid args `bytes` for command `from_bytes`: invalid "
                                       "type: string \"png\", expected a sequence"),
            ("core.invoke('plugin:image|size', {rid: 999999})", "there is no resource with id "
                                                                "999999"),
        ]
        for expression, text in cases:
            with self.subTest(expression):
                got = self.refusal(expression)
                if text is None:
                    self.assertTrue(got.startswith("the bytes are not an image this desktop can "
                                                   "read: "), got)
                else:
                    self.assertEqual(got, text)

    def test_images_from_the_applications_directories_only(self):
        home = self.h.path("home")
        app_data = f"{home}/.local/share/{IDENTIFIER}"
        os.makedirs(app_data, exist_ok=True)
        os.makedirs(f"{home}/Pictures", exist_ok=True)
        for where in (f"{app_data}/icon.png", f"{home}/Pictures/private.png"):
            with open(where, "wb") as f:
                f.write(bytes(encoded("png")))
        link = f"{app_data}/link.png"
        if not os.path.lexists(link):
            os.symlink(f"{home}/Pictures/private.png", link)
        self.assertEqual(self.api(f"image.fromPath({json.dumps(app_data + '/icon.png')})"
                                  ".then(i => i.rgba()).then(Array.from)"), PIXELS)
        dirs = ", ".join([f"{home}/.config/{IDENTIFIER}", app_data, app_data,
                          f"{home}/.cache/{IDENTIFIER}", f"{home}/.local/state/{IDENTIFIER}/logs"])
        for path in (f"{home}/Pictures/private.png", f"{app_data}/../../../Pictures/private.png",
                     link, "/etc/passwd", "icon.png"):
            with self.subTest(path):
                self.assertEqual(self.refusal(f"image.fromPath({json.dumps(path)})"),
                                 "images are read only from the application's own directories "
                                 f"({dirs}); `{path}` is outside them")

    def test_resources_closed_and_misused(self):
        rid = self.api("image.new([1, 2, 3, 4], 1, 1).then(i => i.rid)")
        self.assertEqual(self.api(f"core.invoke('plugin:image|size', {{rid: {rid}}})"),
                         {"width": 1, "height": 1})
        self.assertIsNone(self.api(f"resources.close({rid})"))
        cases = [
            (f"resources.close({rid})", f"resource {rid} has been closed"),
            (f"core.invoke('plugin:image|rgba', {{rid: {rid}}})", f"resource {rid} has been closed"),
            ("resources.close(-1)", "invalid args `rid` for command `close`: invalid value: "
                                    "integer `-1`, expected u32"),
            ("resources.close(4000000)", "there is no resource with id 4000000"),
        ]
        for expression, text in cases:
            with self.subTest(expression):
                self.assertEqual(self.refusal(expression), text)
        # The object's own close() says the same.
        error, closed = self.call(f"""const i = await {API}.image.new([1, 2, 3, 4], 1, 1);
            await i.close();
            try {{ await i.close(); }} catch (e) {{ return [e, i.rid]; }}""")
        self.assertEqual(error, f"resource {closed} has been closed")


class ResourceLifetimeTest(ProgramCase):
    """Ids of another web view, and ids of a page that has gone."""

    def test_ids_of_another_web_view_and_of_a_gone_page(self):
        keep = self.invoke("plugin:image|new", "{rgba: [1, 2, 3, 4], width: 1, height: 1}")
        self.invoke("open_mini_keypad")
        self.h.wait_page("keypad")
        self.assertEqual(self.rejection("plugin:image|size", f"{{rid: {keep}}}", role="keypad"),
                         f"resource {keep} belongs to another web view")
        before = self.h.hosted.last_load("main")
        self.h.page("main").eval("setTimeout(() => location.reload(), 0); return null")
        self.h.wait_page("main", newer_than=before)
        self.assertEqual(self.rejection("plugin:image|size", f"{{rid: {keep}}}"),
                         f"resource {keep} has been closed")
        fresh = self.invoke("plugin:image|new", "{rgba: [1, 2, 3, 4], width: 1, height: 1}")
        self.assertGreater(fresh, keep)
        self.invoke("close_mini_keypad")


if __name__ == "__main__":
    unittest.main()
