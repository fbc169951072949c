# Page-made menus through the real program: set as every window's menu bar or one window's,
# chosen in the live GTK menu bar with real key presses, as context menus, with accelerators,
# check states and changes after they are shown; what reaches the page that made them and the
# application's own menu listeners; and the misuses that fail.
import json
import re
import unittest

from desktop_support import KEYPAD_TITLE, DesktopCase, invoke
from harness import wait_until

API = "tolvaroDesktop"
MENU = "desktop://menu"

# A menu of two menus: "Tools" (Alpha, Beta as a check item, a separator, Copy, Zoom as an item
# whose id the program's own menu handler knows) and "More" (Gamma, with an accelerator).
BUILD = f"""
window.selected = window.selected || [];
const m = {API}.menu;
const record = (p) => window.selected.push(p);
const tools = await m.new({{kind: 'submenu', text: 'Tools', items: [
  {{kind: 'item', id: 'alpha', text: 'Alpha', action: record}},
  {{kind: 'check', id: 'beta', text: 'Beta', action: record}},
  {{kind: 'predefined', item: 'separator'}},
  {{kind: 'predefined', item: 'copy'}},
  {{kind: 'item', id: 'zoom-in', text: 'Zoom', action: record}},
]}});
const more = await m.new({{kind: 'submenu', text: 'More', items: [
  {{kind: 'item', id: 'gamma', text: 'Gamma', accelerator: 'CmdOrCtrl+Shift+Y', action: record}},
]}});
const bar = await m.new({{items: [tools, more]}});
window.pageMenu = {{bar, tools, more}};
return [bar.rid, tools.rid, more.rid];
"""


def keys_for(menu_index, item_index):
    """F10 opens the first menu of the bar; Right moves along the bar, Down through a menu
    (separators and entries without a widget are skipped by the toolkit), Return chooses."""
    return ["F10"] + ["Right"] * menu_index + ["Down"] * (item_index + 1) + ["Return"]


class PageMenuBarTest(DesktopCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.rids = cls.h.page("main").eval(BUILD)
        cls.h.page("main").eval(f"await window.pageMenu.bar.setAsAppMenu(); return null")

    def setUp(self):
        self.restore_main()
        self.h.page("main").eval("window.selected.length = 0; return null")

    def selected(self, count=1):
        return wait_until(lambda: (lambda s: s if len(s) >= count else None)(
            self.h.page("main").eval("return window.selected")), 10,
            f"{count} selection(s) on the page")

    def test_items_chosen_in_the_menu_bar_reach_the_page(self):
        self.h.key(*keys_for(0, 0))
        alpha = self.h.page("main").eval("return (await window.pageMenu.tools.get('alpha')).rid")
        self.assertEqual(self.selected(), [{"id": "alpha", "rid": alpha}])
        # Down skips the separator; Copy has an entry but tells nobody.
        self.h.key(*keys_for(0, 2), *keys_for(1, 0))
        got = self.selected(2)
        self.assertEqual([s["id"] for s in got], ["alpha", "gamma"])

    def test_a_check_item_keeps_its_state(self):
        beta = "window.pageMenu.tools.items().then(i => i[1])"
        self.assertFalse(self.h.page("main").eval(f"return await (await {beta}).isChecked()"))
        self.h.key(*keys_for(0, 1))
        rid = self.h.page("main").eval(f"return (await {beta}).rid")
        self.assertEqual(self.selected(), [{"id": "beta", "rid": rid, "checked": True}])
        self.assertTrue(self.h.page("main").eval(f"return await (await {beta}).isChecked()"))
        self.h.page("main").eval(f"await (await {beta}).setChecked(false); return null")
        self.h.key(*keys_for(0, 1))
        self.assertEqual(self.selected(2)[1]["checked"], True)

    def test_accelerators_and_the_applications_own_listeners(self):
        since = self.mark()
        self.h.key("ctrl+shift+y")
        self.assertEqual([s["id"] for s in self.selected()], ["gamma"])
        # The program's own handler acts on the ids it knows, from any menu; the page menu has
        # replaced the program's menu bar, so its Ctrl+= is gone.
        self.h.key(*keys_for(0, 3))
        self.wait_events(since, (MENU, "zoom-in"))
        self.assertEqual([s["id"] for s in self.selected(2)], ["gamma", "zoom-in"])
        self.assertEqual(self.settled_events(since), [(MENU, "zoom-in")])

    def test_changes_show_in_the_menu_bar(self):
        page = self.h.page("main")
        page.eval("""window.delta = await tolvaroDesktop.menu.new({kind: 'item', id: 'delta',
              text: 'Delta', action: (p) => window.selected.push(p)});
            await window.pageMenu.tools.prepend([window.delta]);
            return null""")
        self.addCleanup(lambda: page.eval("await window.pageMenu.tools.remove(window.delta); "
                                          "return null"))
        self.h.key(*keys_for(0, 0))
        self.assertEqual([s["id"] for s in self.selected()], ["delta"])
        # Disabled, it cannot be chosen: Down goes past it to Alpha.
        page.eval("await window.delta.setEnabled(false); return null")
        self.h.key(*keys_for(0, 0))
        self.assertEqual([s["id"] for s in self.selected(2)], ["delta", "alpha"])
        page.eval("await window.pageMenu.tools.remove(window.delta); "
                  "await window.pageMenu.tools.prepend([window.delta]); "
                  "await window.delta.setEnabled(true); return null")
        self.assertEqual(page.eval("return (await window.pageMenu.tools.get('delta')).id"),
                         "delta")
        entries = page.eval("return (await window.pageMenu.tools.items()).map(i => [i.id, i.kind])")
        self.assertEqual([e for e in entries if e[1] != "predefined"],
                         [["delta", "item"], ["alpha", "item"], ["beta", "check"],
                          ["zoom-in", "item"]])
        self.assertEqual(len(entries), 6)

    def test_misuse_fails_with_its_reason(self):
        page = self.h.page("main")
        r = self.rids
        cases = [
            (f"core.invoke('plugin:menu|set_checked', {{rid: {r[1] + 1}, checked: true}})",
             f"`set_checked` takes a check menu item; resource {r[1] + 1} is a menu item"),
            (f"core.invoke('plugin:menu|append', {{rid: {r[1]}, items: [{r[0]}]}})",
             f"resource {r[0]} is a menu; a menu holds submenus and items, not other menus"),
            (f"core.invoke('plugin:menu|append', {{rid: {r[1]}, items: [{r[1]}]}})",
             "a submenu cannot hold itself, or a menu that holds it"),
            (f"core.invoke('plugin:menu|insert', {{rid: {r[2]}, items: [], position: 5}})",
             "position 5 is past the end of the menu (1 entries)"),
            ("core.invoke('plugin:menu|new', {kind: 'button'})",
             "unknown menu object kind `button`; the kinds are menu, submenu, item, check, icon "
             "and predefined"),
            ("core.invoke('plugin:menu|new', {kind: 'predefined', item: 'quit'})",
             "unknown predefined menu item `quit`; the items are separator, copy, cut, paste, "
             "selectAll, undo, redo, minimize, maximize, fullscreen and closeWindow"),
            ("core.invoke('plugin:menu|new', {kind: 'item', accelerator: 'Ctrl+Nope'})",
             "`Ctrl+Nope` is not an accelerator this desktop knows (write it as modifiers and one "
             "key joined by \"+\", like \"CmdOrCtrl+Shift+K\")"),
            (f"core.invoke('plugin:menu|set_as_app_menu', {{rid: {r[1]}}})",
             f"`set_as_app_menu` takes a menu; resource {r[1]} is a submenu"),
            (f"core.invoke('plugin:menu|set_as_window_menu', {{rid: {r[0]}, label: 'nope'}})",
             "there is no window with label `nope`"),
            (f"core.invoke('plugin:menu|popup', {{rid: {r[0]}, at: {{x: 'a', y: 1}}}})",
             "invalid args `at` for command `popup`: invalid value: map, expected {x, y, unit} "
             "with numbers x and y and unit \"logical\" or \"physical\""),
            (f"image.new([1, 2, 3, 4], 1, 1).then(i => "
             f"{API}.core.invoke('plugin:menu|text', {{rid: i.rid}}))", None),
        ]
        for expression, text in cases:
            with self.subTest(expression):
                got = page.eval(f"try {{ await {API}.{expression}; return null; }} "
                                "catch (e) { return e; }")
                if text is None:
                    self.assertRegex(got, r"^resource \d+ is an image, not a menu object$")
                else:
                    self.assertEqual(got, text)
        # The other desktop's menus: answered with null, nothing changes.
        self.assertEqual(page.eval("const b = window.pageMenu.bar; return [await "
                                   "b.setAsWindowsMenuForNsapp(), await b.setAsHelpMenuForNsapp()]"),
                         [None, None])


class PageContextMenuTest(DesktopCase):
    def setUp(self):
        self.restore_main()

    def test_a_context_menu_at_a_point_and_at_the_pointer(self):
        page = self.h.page("main")
        page.eval(f"""window.selected = [];
            const rec = (p) => window.selected.push(p);
            window.context = await {API}.menu.new({{items: [
              {{kind: 'item', id: 'one', text: 'One', action: rec}},
              {{kind: 'item', id: 'two', text: 'Two', action: rec}}]}});
            return null""")
        for at in ("{x: 40, y: 30}", "{x: 80, y: 60, unit: 'physical'}", "undefined"):
            with self.subTest(at=at):
                page.eval("window.selected.length = 0; return null")
                self.assertIsNone(page.eval(f"return await window.context.popup({at})"))
                self.h.key("Down", "Down", "Return")
                got = wait_until(lambda: page.eval("return window.selected") or None, 10,
                                 "a selection from the context menu")
                self.assertEqual(got[0]["id"], "two")
        # The program's own menu bar is still there: Ctrl+= reaches its handler.
        since = self.mark()
        self.h.key("ctrl+equal")
        self.wait_events(since, (MENU, "zoom-in"))

    def test_context_menus_leave_no_window_behind(self):
        # Each context menu has a popup window of its own on the X server; it goes with the menu,
        # also when another menu is opened over it.
        page = self.h.page("main")
        page.eval(f"""window.selected = [];
            window.context = await {API}.menu.new({{items: [{{kind: 'item', id: 'one',
              text: 'One', action: (p) => window.selected.push(p)}}]}});
            return null""")

        def choose_once():
            count = page.eval("return window.selected.length")
            page.eval("await window.context.popup({x: 20, y: 20}); return null")
            self.h.key("Down", "Return")
            wait_until(lambda: page.eval("return window.selected.length") == count + 1, 10,
                       "the choice in the context menu")

        def x_windows():
            out = self.h.x11.run("xwininfo", "-root", "-children")
            return int(re.search(r"(\d+) child", out).group(1))

        before = x_windows()
        for _ in range(5):
            choose_once()
        wait_until(lambda: x_windows() == before, 10,
                   lambda: f"{before} windows on the X server, as before the menus; there are "
                           f"{x_windows()}")
        for _ in range(5):
            page.eval("await window.context.popup({x: 20, y: 20}); return null")
        self.h.key("Escape")
        wait_until(lambda: x_windows() == before, 10,
                   lambda: f"{before} windows once the menu opened last is closed; there are "
                           f"{x_windows()}")


class WindowMenuTest(DesktopCase):
    """One window's menu bar: the keypad gets a page menu, the main window keeps the program's."""

    def test_a_window_menu_replaces_one_windows_menu_bar(self):
        self.h.page("main").eval(invoke("open_mini_keypad"))
        keypad = self.h.find_window(title=KEYPAD_TITLE, program=self.program)
        self.h.wait_page("keypad")
        self.h.page("keypad").eval(f"""window.selected = [];
            const menu = await {API}.menu.new({{items: [await {API}.menu.new({{kind: 'submenu',
              text: 'Keys', items: [{{kind: 'item', id: 'k1', text: 'K1',
                                      action: (p) => window.selected.push(p)}}]}})]}});
            await menu.setAsWindowMenu();
            return null""")
        self.h.activate(keypad)
        self.h.key(*keys_for(0, 0))
        got = wait_until(lambda: self.h.page("keypad").eval("return window.selected") or None,
                         10, "the keypad's selection")
        self.assertEqual(got[0]["id"], "k1")
        self.assertEqual(self.h.page("main").eval("return (window.selected || []).length"), 0)
        # The main window kept the program's menu bar.
        self.restore_main()
        since = self.mark()
        self.h.key("ctrl+equal")
        self.wait_events(since, (MENU, "zoom-in"))

    def test_the_keypads_items_with_the_programs_ids_do_not_act_on_the_main_window(self):
        # The keypad's page may not reload the main window nor bring it forward through its own
        # commands, so its items with the ids of the program's items that would are its own
        # alone; the words that every page may send still go out.
        self.h.page("main").eval(invoke("open_mini_keypad"))
        keypad = self.h.find_window(title=KEYPAD_TITLE, program=self.program)
        self.h.wait_page("keypad")
        self.h.page("main").eval("window.notReloaded = true; return null")
        before = self.h.hosted.last_load("main")
        ids = ["reload", "force-reload", "tray-keypad", "zoom-in"]
        self.h.page("keypad").eval(f"""window.selected = [];
            const rec = (p) => window.selected.push(p.id);
            const keys = await {API}.menu.new({{kind: 'submenu', text: 'Keys',
              items: {json.dumps(ids)}.map((id) => ({{kind: 'item', id, text: id, action: rec}}))}});
            await (await {API}.menu.new({{items: [keys]}})).setAsWindowMenu();
            return null""")
        since = self.mark()
        self.h.activate(keypad)
        for index in range(len(ids)):
            self.h.key(*keys_for(0, index))
        got = wait_until(lambda: (lambda s: s if len(s) == len(ids) else None)(
            self.h.page("keypad").eval("return window.selected")), 10, "the keypad's selections")
        self.assertEqual(got, ids)
        self.wait_events(since, (MENU, "zoom-in"))
        self.assertEqual(self.settled_events(since), [(MENU, "zoom-in")])
        self.assertTrue(self.h.page("main").eval("return window.notReloaded === true"))
        self.assertEqual(self.h.hosted.last_load("main"), before)
        self.assertEqual(self.h.active_window(), keypad)
        self.close_keypad()

    def test_a_window_menu_goes_with_its_window(self):
        # The keypad's page menu bar is not shown again on the next keypad window, also when the
        # page menus are shown again after a change.
        self.h.page("main").eval(invoke("open_mini_keypad"))
        self.h.find_window(title=KEYPAD_TITLE, program=self.program)
        self.h.wait_page("keypad")
        self.h.page("keypad").eval(f"""const menu = await {API}.menu.new({{items: [
              await {API}.menu.new({{kind: 'submenu', text: 'Keys', items: [
                {{kind: 'item', id: 'k1', text: 'K1'}}]}})]}});
            await menu.setAsWindowMenu();
            return null""")
        before = self.h.hosted.last_load("keypad")
        self.close_keypad()
        self.h.page("main").eval(invoke("open_mini_keypad"))
        keypad = self.h.find_window(title=KEYPAD_TITLE, program=self.program)
        self.h.wait_page("keypad", newer_than=before)
        self.h.page("main").eval(f"""const item = await {API}.menu.new({{kind: 'item'}});
            await item.setText('changed'); return null""")
        # File, New Call: the program's own menu bar again.
        since = self.mark()
        self.h.activate(keypad)
        self.h.key(*keys_for(0, 0))
        self.wait_events(since, (MENU, "open-keypad"))
        self.close_keypad()


if __name__ == "__main__":
    unittest.main()
