# Page-made tray icons through the real program, seen as a host sees them: their
# StatusNotifierItem properties and dbusmenu menus on the stand-in watcher, clicks that reach the
# page that made them, the setters, the directory of their files, removal and the page going, and
# the program's own icon beside them, which pages cannot change.
import json
import os
import unittest

from desktop_support import DesktopCase
from harness import wait_until
from program_case import ProgramCase

IDENTIFIER = "com.tolvaro.desktop.test"

API = "tolvaroDesktop"
MENU = "desktop://menu"


class PageTrayTest(DesktopCase):
    def setUp(self):
        self.page = self.h.page("main")

    def item_with_id(self, tray_id, present=True):
        def find():
            for item in self.h.tray_items():
                try:
                    if self.h.tray_properties(item).get("Id") == tray_id:
                        return item
                except Exception:  # noqa: BLE001 - an item that went away meanwhile
                    continue
            return None
        if present:
            return wait_until(find, 10, f"the tray item {tray_id}")
        wait_until(lambda: find() is None, 10, f"the tray item {tray_id} to go")
        return None

    def make(self, tray_id, extra=""):
        self.page.eval(f"""window.clicked = window.clicked || [];
            const m = {API}.menu;
            const menu = await m.new({{items: [
              {{kind: 'item', id: 'ping', text: 'Ping', action: (p) => window.clicked.push(p)}},
              {{kind: 'check', id: 'flag', text: 'Flag', checked: true}}]}});
            const icon = await {API}.image.new(new Uint8Array(16).fill(200), 2, 2);
            window.trays = window.trays || {{}};
            window.trays[{json.dumps(tray_id)}] = await {API}.tray.new({{id: {json.dumps(tray_id)},
              icon, menu, tooltip: 'Hello', title: 'Page Title' {extra}}});
            window.trayMenu = menu;
            return null""")
        return self.item_with_id(tray_id)

    def tray_call(self, tray_id, js):
        return self.page.eval(f"""const t = window.trays[{json.dumps(tray_id)}];
            try {{ return {{value: await t.{js}}}; }} catch (e) {{ return {{error: e}}; }}""")

    def test_a_page_icon_beside_the_programs_own(self):
        item = self.make("page-icon")
        props = self.h.tray_properties(item)
        self.assertEqual((props["Title"], props["IconAccessibleDesc"], props["Status"]),
                         ("Page Title", "Hello", "Active"))
        entries = self.h.tray_menu(item)
        self.assertEqual([(e["label"], e["toggle_type"], e["toggle_state"]) for e in entries],
                         [("Ping", "", -1), ("Flag", "checkmark", 1)])
        self.h.click_tray_item("Ping", item=item)
        got = wait_until(lambda: self.page.eval("return window.clicked") or None, 10,
                         "the click on the page")
        self.assertEqual(got[0]["id"], "ping")
        # The program's own icon and menu are still there and still work.
        own = self.item_with_id("tolvaro-tray")
        self.assertIn("Toggle Mute", self.h.tray_menu_labels(own))
        since = self.mark()
        self.h.click_tray_item("Toggle Mute", item=own)
        self.wait_events(since, (MENU, "toggle-mute"))

    def test_setters_reach_the_host(self):
        item = self.make("setter-icon")
        for js in ("setTooltip('Changed')", "setTitle('New Title')", "setVisible(false)",
                   "setIconAsTemplate(true)", "setShowMenuOnLeftClick(false)",
                   f"setIcon(await {API}.image.new([0, 0, 255, 255], 1, 1))"):
            with self.subTest(js):
                self.assertEqual(self.tray_call("setter-icon", js), {"value": None})
        props = self.h.tray_properties(item)
        self.assertEqual((props["IconAccessibleDesc"], props["Title"], props["Status"]),
                         ("Changed", "New Title", "Passive"))
        self.assertEqual(props["IconName"], "setter-icon-2")
        self.assertEqual(self.tray_call("setter-icon", "setVisible(true)"), {"value": None})
        wait_until(lambda: self.h.tray_properties(item)["Status"] == "Active", 5, "Active again")
        # A change of the page menu shows in the tray menu.
        self.page.eval("const p = await window.trayMenu.get('ping'); await p.setText('Pong'); "
                       "return null")
        wait_until(lambda: self.h.tray_menu_labels(item)[:1] == ["Pong"], 10,
                   lambda: f"the new label in {self.h.tray_menu_labels(item)}")
        self.assertEqual(self.tray_call("setter-icon", "setMenu(null)"), {"value": None})
        wait_until(lambda: self.h.tray_menu_labels(item) == [], 10, "an empty tray menu")

    def test_the_directory_of_the_icon_files(self):
        item = self.make("dir-icon")
        mine = self.h.path("icons-here")
        os.makedirs(mine, mode=0o700, exist_ok=True)
        os.chmod(mine, 0o700)
        shared = self.h.path("icons-shared")
        os.makedirs(shared, exist_ok=True)
        os.chmod(shared, 0o775)
        cases = [
            ("/tmp", "`/tmp` cannot hold tray icon files: others may write to it (mode 1777)"),
            (shared, f"`{shared}` cannot hold tray icon files: others may write to it (mode 0775)"),
            (mine + "/missing", f"`{mine}/missing` cannot hold tray icon files: No such file or "
                                "directory (os error 2)"),
            ("relative", "`relative` cannot hold tray icon files: it is not an absolute path"),
        ]
        for path, text in cases:
            with self.subTest(path):
                self.assertEqual(self.tray_call("dir-icon", f"setTempDirPath({json.dumps(path)})"),
                                 {"error": text})
        self.assertEqual(self.tray_call("dir-icon", f"setTempDirPath({json.dumps(mine)})"),
                         {"value": None})
        wait_until(lambda: self.h.tray_properties(item)["IconThemePath"] == mine, 5,
                   "the new icon directory")
        name = self.h.tray_properties(item)["IconName"]
        self.assertTrue(os.path.exists(os.path.join(mine, name + ".png")))

    def test_files_of_the_users_in_the_icon_directory_are_left_alone(self):
        # A directory of the user's own, where files may already have the names the icon's
        # pictures would get: they are neither replaced nor removed when the icon goes.
        mine = self.h.path("pictures-of-mine")
        os.makedirs(mine, mode=0o700, exist_ok=True)
        theirs = {f"keep{suffix}.png": f"the user's picture {suffix}".encode()
                  for suffix in ("", "-1", "-2", "-3")}
        for name, content in theirs.items():
            with open(os.path.join(mine, name), "wb") as f:
                f.write(content)
        item = self.make("keep", f", tempDirPath: {json.dumps(mine)}")
        self.assertEqual(self.tray_call("keep", f"setIcon(await {API}.image.new([9, 9, 9, 255], "
                                                "1, 1))"), {"value": None})
        wait_until(lambda: self.h.tray_properties(item)["IconThemePath"] == mine, 5,
                   "the icon directory")
        name = self.h.tray_properties(item)["IconName"] + ".png"
        self.assertNotIn(name, theirs)
        self.assertTrue(os.path.exists(os.path.join(mine, name)))
        self.assertIsNone(self.page.eval("return await window.trays.keep.close()"))
        self.item_with_id("keep", present=False)
        wait_until(lambda: not os.path.exists(os.path.join(mine, name)), 5,
                   "the icon's own file to go")
        # Removed by id while the page still holds it, the icon's file goes as well.
        self.make("keep-removed", f", tempDirPath: {json.dumps(mine)}")
        (name,) = set(os.listdir(mine)) - set(theirs)
        self.assertIsNone(self.page.eval(f"return await {API}.tray.removeById('keep-removed')"))
        self.assertEqual(set(os.listdir(mine)), set(theirs))
        for name, content in theirs.items():
            with open(os.path.join(mine, name), "rb") as f:
                self.assertEqual(f.read(), content, name)

    def test_the_programs_icon_cannot_be_changed_and_page_icons_go(self):
        self.make("gone-icon")
        own = self.page.eval(f"const t = await {API}.tray.getById('tolvaro-tray'); "
                             "window.trays.own = t; return [t.id, typeof t.rid]")
        self.assertEqual(own, ["tolvaro-tray", "number"])
        self.assertIsNone(self.page.eval(f"return await {API}.tray.getById('no-such-icon')"))
        refused = "the tray icon `tolvaro-tray` is the program's own; pages cannot change or remove it"
        self.assertEqual(self.tray_call("own", "setTooltip('x')"), {"error": refused})
        self.assertEqual(self.page.eval(f"try {{ await {API}.tray.removeById('tolvaro-tray'); }} "
                                        "catch (e) { return e; }"), refused)
        self.assertIsNone(self.page.eval(f"return await {API}.tray.removeById('gone-icon')"))
        self.item_with_id("gone-icon", present=False)
        self.assertEqual(self.tray_call("gone-icon", "setTitle('x')"),
                         {"error": "the tray icon `gone-icon` has been removed"})
        # Closing the program's handle leaves its icon; a page's icon goes with its page.
        self.assertIsNone(self.page.eval("return await window.trays.own.close()"))
        self.item_with_id("tolvaro-tray")
        self.make("reload-icon")
        before = self.h.hosted.last_load("main")
        self.page.eval("setTimeout(() => location.reload(), 0); return null")
        self.h.wait_page("main", newer_than=before)
        self.prepare_page("main")
        self.item_with_id("reload-icon", present=False)
        self.item_with_id("tolvaro-tray")
        self.assertEqual(self.page.eval(f"try {{ await {API}.tray.new({{id: 'tolvaro-tray'}}); }} "
                                        "catch (e) { return e; }"),
                         "a tray icon with id `tolvaro-tray` already exists")


class PageIconCountTest(ProgramCase):
    def test_pages_have_a_bounded_number_of_icons_at_once(self):
        page = self.h.page("main")
        self.assertEqual(page.eval(f"""const made = [];
            for (let i = 0; i < 32; i++) made.push(await {API}.tray.new({{id: 'many-' + i}}));
            window.many = made;
            return made.length"""), 32)
        refused = "pages have made 32 tray icons, the most they may have at once: remove one first"
        self.assertEqual(page.eval(f"try {{ await {API}.tray.new({{id: 'one-more'}}); }} "
                                   "catch (e) { return e; }"), refused)
        # One removed, or closed, makes room for one.
        self.assertIsNone(page.eval(f"return await {API}.tray.removeById('many-0')"))
        self.assertEqual(page.eval(f"return (await {API}.tray.new({{id: 'one-more'}})).id"),
                         "one-more")
        self.assertEqual(page.eval(f"try {{ await {API}.tray.new({{id: 'two-more'}}); }} "
                                   "catch (e) { return e; }"), refused)
        self.assertIsNone(page.eval("return await window.many[1].close()"))
        self.assertEqual(page.eval(f"return (await {API}.tray.new({{id: 'two-more'}})).id"),
                         "two-more")


class TrayFilesAtExitTest(ProgramCase):
    shared_program = False

    def test_the_icons_files_go_with_the_program(self):
        program = self.start()
        mine = self.h.path("icons-at-exit")
        os.makedirs(mine, mode=0o700, exist_ok=True)
        private = os.path.join(self.h.env["XDG_RUNTIME_DIR"], IDENTIFIER + "-tray")
        self.h.page("main").eval(f"""await {API}.tray.new({{id: 'leaving'}});
            await {API}.tray.new({{id: 'leaving-mine', tempDirPath: {json.dumps(mine)}}});
            return null""")
        self.assertEqual(len(os.listdir(mine)), 1)
        self.assertEqual(len(os.listdir(private)), 2)  # the program's icon and the page's first
        # The answer may not reach the page before the process is gone: only start it.
        self.h.page("main").eval(
            f"{API}.core.invoke('quit_app').catch(() => {{}}); return null")
        self.assertEqual(program.wait_exit(10), 0)
        self.assertEqual(os.listdir(mine), [])
        self.assertEqual(os.listdir(private), [])


if __name__ == "__main__":
    unittest.main()
