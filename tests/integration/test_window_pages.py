# A window's page after something went wrong under it: the hosted application was unreachable
# when the page loaded, or the page's web process ended. The window must come back by itself or
# on the user's Reload, through the real program.
import os
import signal
import unittest

from harness_proc import describe, process_table
from program_case import ProgramCase, wait_until

MAIN, KEYPAD = "Tolvaro", "Tolvaro Keypad"
RESTART_LIMIT = 3


def dark_text_below_menu(shot, top=25, rows=40, columns=600):
    """Whether the rows below the menu bar hold dark text (the engine's error message)."""
    for y in range(top, min(top + rows, shot.height)):
        for x in range(0, min(columns, shot.width), 2):
            if sum(shot.pixel(x, y)) < 3 * 100:
                return True
    return False


class FailedLoadTest(ProgramCase):
    shared_program = False

    def test_reload_after_a_failed_load_loads_the_address_that_failed(self):
        # View > Reload runs location.reload() in the engine's error page, which reloaded only
        # that page and left the window blank for good; Force Reload goes to the start address.
        for chord in ("ctrl+r", "ctrl+shift+r"):
            with self.subTest(chord=chord):
                self.h.hosted.stop_listening()
                program = self.h.launch()
                try:
                    window = self.h.find_window(title=MAIN, program=program)
                    wait_until(lambda: dark_text_below_menu(self.h.screenshot(window)), 20,
                               "the error page of the failed load")
                    before = self.h.hosted.last_load("main")
                    self.h.hosted.start()
                    self.h.activate(window)
                    self.h.key(chord)
                    load = self.h.wait_page("main", timeout=20, newer_than=before)
                    self.assertEqual(load["href"], self.h.hosted.origin + "/")
                finally:
                    program.kill()
                    if not self.h.hosted.servers:
                        self.h.hosted.start()


def web_processes(program):
    """The pids of the program's web processes (one per web view), oldest first."""
    return sorted(pid for pid, (ppid, state, _, _) in process_table().items()
                  if ppid == program.pid and state != "Z" and "WebKitWebProcess" in describe(pid))


class WebProcessRestartTest(ProgramCase):
    shared_program = False

    def kill_and_wait_reload(self, program, role, pid, load):
        os.kill(pid, signal.SIGKILL)
        return self.h.wait_page(role, timeout=20, newer_than=load)

    def test_a_killed_web_process_reloads_its_page_a_bounded_number_of_times(self):
        program = self.start()
        load = self.h.hosted.last_load("main")
        for attempt in range(1, RESTART_LIMIT + 1):
            with self.subTest(attempt=attempt):
                load = self.kill_and_wait_reload(program, "main", web_processes(program)[-1], load)
                program.wait_output(f"reloading the page ({attempt} of {RESTART_LIMIT})",
                                    stream="stderr")
        # Past the bound the page is left as it is, with one line saying so.
        os.kill(web_processes(program)[-1], signal.SIGKILL)
        program.wait_output("after 3 reloads within 60 s the page is left as it is",
                            stream="stderr")
        self.assertEqual(self.h.hosted.last_load("main")["seq"], load["seq"])
        self.assertTrue(program.running)

    def test_the_mini_keypad_page_comes_back_too(self):
        program = self.start()
        main_processes = web_processes(program)
        before = self.h.hosted.last_load("keypad")
        self.invoke("open_mini_keypad")
        load = self.h.wait_page("keypad", newer_than=before)
        keypad_process = [pid for pid in web_processes(program) if pid not in main_processes]
        self.assertEqual(len(keypad_process), 1, web_processes(program))
        main_load = self.h.hosted.last_load("main")
        load = self.kill_and_wait_reload(program, "keypad", keypad_process[0], load)
        self.assertEqual(load["href"], self.h.hosted.origin + "/keypad?mode=mini")
        program.wait_output("the web process of window `mini-keypad` ended unexpectedly; "
                            "reloading the page (1 of 3)", stream="stderr")
        # The main window's page lives on untouched, and both pages answer.
        self.assertEqual(self.h.hosted.last_load("main")["seq"], main_load["seq"])
        self.assertEqual([self.h.page(role).eval("return 1") for role in ("main", "keypad")],
                         [1, 1])


if __name__ == "__main__":
    unittest.main()
