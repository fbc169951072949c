# A test case base for tests that drive the real program's desktop commands through its page.
"""ProgramCase starts one harness and one program for a whole test class (setUpClass), waits for
the main page and offers the page's command call:

    class BadgeTest(ProgramCase):
        def test_count(self):
            self.assertIsNone(self.invoke("set_unread_badge", "{count: 3}"))
            self.assertEqual(self.rejection("set_unread_badge", "{}"), "invalid args ...")

Arguments are JavaScript source, so a test can send what JSON alone cannot describe
(`new Uint8Array([1])`, `JSON.rawJSON('3.0')`). Classes that must not share a program (one that
quits, one that navigates away) set `shared_program = False` and call `self.start()` themselves.
"""

import json
import os
import unittest

from harness import Harness, PageRejection, wait_until

API = "tolvaroDesktop"
PAGE_TIMEOUT = 20


def invoke_source(command, args=None):
    """The snippet body that calls `command` with `args` (JavaScript source), returning the
    answer."""
    tail = "" if args is None else ", " + args
    return f"return await {API}.core.invoke({json.dumps(command)}{tail})"


class ProgramCase(unittest.TestCase):
    """One harness per class; one program per class unless `shared_program` is False."""

    shared_program = True
    # Keyword arguments of the class's Harness (a screen size, several monitors).
    harness_options = {}

    @classmethod
    def launch_env(cls, harness):
        """Variables for the shared program's environment (None removes one)."""
        return None

    @classmethod
    def setUpClass(cls):
        path = os.environ.get("TOLVARO_BIN")
        if not path or not os.access(path, os.X_OK):
            raise unittest.SkipTest("TOLVARO_BIN does not name an executable program")
        cls.h = Harness(**cls.harness_options)
        cls.addClassCleanup(cls.h.close)
        cls.h.start()
        cls.program = None
        if cls.shared_program:
            cls.program = cls._start(cls.launch_env(cls.h))

    @classmethod
    def _start(cls, env_extra=None):
        program = cls.h.launch(env_extra=env_extra)
        before = cls.h.hosted.last_load("main")
        cls.h.wait_page("main", timeout=PAGE_TIMEOUT, newer_than=before)
        return program

    def start(self, env_extra=None):
        """Starts a program of this test's own; it is killed at the test's end if still running."""
        program = self._start(env_extra)
        self.addCleanup(lambda: program.running and program.kill())
        return program

    def tearDown(self):
        if self.shared_program:
            self.assertTrue(self.program.running,
                            f"the program ended; its stderr:\n{self.program.stderr_text()}")

    # The page's command call.

    def invoke(self, command, args=None, role="main", timeout=10):
        return self.h.page(role).eval(invoke_source(command, args), timeout)

    def rejection(self, command, args=None, role="main", timeout=10):
        """The text the call was rejected with; the rejection must be a JSON string."""
        with self.assertRaises(PageRejection, msg=f"{command} {args} was answered") as caught:
            self.invoke(command, args, role, timeout)
        self.assertIsInstance(caught.exception.value, str, "the rejection is not a string")
        return caught.exception.text

    # Files and launchers.

    def fake_program(self, name, source):
        """Writes an executable `name` into the harness's bin directory (first on PATH)."""
        path = self.h.path("bin", name)
        with open(path, "w") as f:
            f.write(source)
        os.chmod(path, 0o755)
        self.addCleanup(lambda: os.path.exists(path) and os.unlink(path))
        return path


__all__ = ["ProgramCase", "PageRejection", "invoke_source", "wait_until", "API"]
