# Integration test of the access decision for the shell's commands: the hosted page in the main
# window may call exactly the nine commands of the shell.
import json
import os
import unittest

from harness import Harness, PageRejection, require_program, wait_until

NO_UPDATE = {"available": False, "version": None, "notes": None}


def invoke(command, args="{}"):
    return f"return await window.tolvaroDesktop.core.invoke({json.dumps(command)}, {args})"


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return None


def refusal(command):
    return f"Command {command} not allowed by ACL"


class CommandAccessTest(unittest.TestCase):
    def setUp(self):
        require_program(self)
        self.h = Harness.for_test(self)

    def call(self, command, args="{}"):
        """The command's answer, or its rejection's value."""
        try:
            return self.h.page("main").eval(invoke(command, args), timeout=20)
        except PageRejection as rejection:
            return rejection.value

    def test_the_nine_commands_pass_the_access_decision_and_no_other_name_does(self):
        # The system's URL handler is a stand-in that notes what it was given.
        opened = self.h.path("home", "opened")
        handler = self.h.path("bin", "xdg-open")
        with open(handler, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" > "{opened}"\n')
        os.chmod(handler, 0o755)
        self.h.update_server.respond(204)
        program = self.h.launch()
        self.h.wait_page("main", timeout=20)
        link = self.h.hosted.origin + "/elsewhere"
        calls = [
            ("get_autostart", "{}", False),
            ("set_autostart", "{enabled: false}", None),
            ("set_unread_badge", "{count: 0}", None),
            ("open_mini_keypad", "{}", None),
            ("close_mini_keypad", "{}", None),
            ("show_notification", "{args: {title: 'Tolvaro', body: 'hello'}}", None),
            ("check_for_updates", "{}", NO_UPDATE),
            ("open_external", json.dumps({"url": link}), None),
        ]
        for command, args, answer in calls:
            with self.subTest(command):
                self.assertEqual(self.call(command, args), answer)
        wait_until(lambda: read(opened) == link + "\n", 10, "the URL handler to be called")
        for command in ("Quit_app", "quit_app ", "get_unread_badge"):
            with self.subTest(command):
                self.assertEqual(self.call(command), refusal(command))
        self.assertTrue(program.running)
        # Last, as it ends the process. Called a little after the snippet has answered, since
        # the page may not hear the command's own answer; a refusal would leave the process running.
        self.h.page("main").eval(
            "setTimeout(() => window.tolvaroDesktop.core.invoke('quit_app', {}), 100); return null")
        self.assertEqual(program.wait_exit(10), 0)


if __name__ == "__main__":
    unittest.main()
