# Opening web addresses on the desktop: open_external, the opener's own page command with its
# scope, and links with target=_blank. Fake launchers in the harness's bin directory, the only
# directory on the program's PATH, record how they were started.
import json
import os
import unittest

from program_case import ProgramCase, wait_until

# A launcher that records its name, arguments, session, parent, standard input and environment.
LAUNCHER = """#!/usr/bin/python3
import json, os, sys
record = {{"name": os.path.basename(sys.argv[0]), "argv": sys.argv[1:], "pid": os.getpid(),
          "sid": os.getsid(0), "ppid": os.getppid(), "stdin": os.readlink("/proc/self/fd/0"),
          "cwd": os.getcwd(), "env": dict(os.environ)}}
with open({log!r}, "a") as f:
    f.write(json.dumps(record) + "\\n")
"""

ONLY_WEB = "only http/https URLs allowed"


class OpenerTest(ProgramCase):
    @classmethod
    def launch_env(cls, harness):
        # Debian's own xdg-open and gio live in /usr/bin: keep them out of reach.
        return {"PATH": harness.path("bin")}

    def setUp(self):
        self.log = self.h.path("launched.jsonl")
        self.forget_launches()

    def forget_launches(self):
        if os.path.exists(self.log):
            os.unlink(self.log)

    def install(self, *names):
        for name in names:
            self.fake_program(name, LAUNCHER.format(log=self.log))

    def launches(self):
        try:
            with open(self.log) as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def wait_launches(self, count):
        return wait_until(lambda: len(self.launches()) >= count and self.launches(), 10,
                          lambda: f"{count} launch(es); got {self.launches()}")

    def test_an_address_reaches_xdg_open_as_one_argument(self):
        self.install("xdg-open", "gio")
        self.assertIsNone(self.invoke("open_external", "{url: 'https://example.test/a b?c=\"d\"'}"))
        (launch,) = self.wait_launches(1)
        self.assertEqual((launch["name"], launch["argv"]),
                         ("xdg-open", ['https://example.test/a b?c="d"']))
        # Detached: a session of its own, not a child of the program, standard input from the
        # null device, the program's environment and working directory.
        self.assertEqual(launch["sid"], launch["pid"])
        self.assertNotEqual(launch["ppid"], self.program.pid)
        self.assertEqual(launch["stdin"], "/dev/null")
        self.assertEqual(launch["cwd"], self.h.path("home"))
        self.assertEqual(launch["env"]["HOME"], self.h.env["HOME"])
        self.assertEqual(launch["env"]["DISPLAY"], self.h.env["DISPLAY"])

    def test_the_next_launcher_when_xdg_open_is_missing_and_an_error_when_none_is_there(self):
        url = "http://example.test/"
        for name, argv in (("gio", ["open", url]), ("gnome-open", [url]), ("kde-open", [url])):
            with self.subTest(launcher=name):
                self.forget_launches()
                self.install(name)
                self.assertIsNone(self.invoke("open_external", f"{{url: {json.dumps(url)}}}"))
                (launch,) = self.wait_launches(1)
                self.assertEqual((launch["name"], launch["argv"]), (name, argv))
                os.unlink(self.h.path("bin", name))
        self.assertEqual(self.rejection("open_external", "{url: 'https://example.test/'}"),
                         "No such file or directory (os error 2)")

    def test_only_web_addresses_are_started(self):
        self.install("xdg-open")
        refused = ["HTTPS://x", " https://x", "ftp://x", "mailto:a@b", "", "http:/x", "http:",
                   "file:///etc/passwd", "data:text/html,x"]
        for url in refused:
            with self.subTest(url=url):
                self.assertEqual(self.rejection("open_external", f"{{url: {json.dumps(url)}}}"),
                                 ONLY_WEB)
        for url in ("http://", "https://"):
            with self.subTest(url=url):
                self.assertIsNone(self.invoke("open_external", f"{{url: {json.dumps(url)}}}"))
        # The launches of the admitted addresses come after any refused one would have.
        launches = self.wait_launches(2)
        self.assertEqual(sorted(l["argv"][0] for l in launches), ["http://", "https://"])

    def test_argument_errors(self):
        self.install("xdg-open")
        prefix = "invalid args `url` for command `open_external`: "
        cases = [
            ("{url: 5}", "invalid type: integer `5`, expected a string"),
            ("{url: null}", "invalid type: null, expected a string"),
            ("{url: ['https://x']}", "invalid type: sequence, expected a string"),
            ("{}", "command open_external missing required key url"),
            ("new Uint8Array([1])", "command open_external expected a value for key url but the "
                                    "IPC call used a bytes payload"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                self.assertEqual(self.rejection("open_external", args), prefix + reason)
        self.assertEqual(self.rejection("open_external", "{url: 'https://x\\u0000y'}"),
                         "nul byte found in provided data")
        self.assertEqual(self.launches(), [])

    def test_the_opener_command_checks_its_scope(self):
        self.install("xdg-open")
        self.assertIsNone(self.invoke("plugin:opener|open_url", "{url: 'https://x'}"))
        self.assertEqual(self.rejection("plugin:opener|open_url", "{url: 'ftp://x'}"),
                         "Not allowed to open url ftp://x")
        self.assertEqual(
            self.rejection("plugin:opener|open_url", "{url: 'https://x', with: 'firefox'}"),
            "Not allowed to open url https://x with firefox")
        (launch,) = self.wait_launches(1)
        self.assertEqual((launch["name"], launch["argv"]), ("xdg-open", ["https://x"]))

    ADD_LINK = """
      const link = Object.assign(document.createElement('a'), {href: %s, target: %s,
                                                               textContent: 'link'});
      link.id = 'link';
      link.style = 'position: fixed; left: 0; top: 0; width: 200px; height: 100px; display: block';
      document.getElementById('link')?.remove();
      document.body.appendChild(link);
      return null"""

    def add_link(self, href, target="_blank"):
        self.h.page("main").eval(self.ADD_LINK % (json.dumps(href), json.dumps(target)))

    def test_a_click_on_a_blank_target_link_goes_to_the_launcher(self):
        self.install("xdg-open")
        self.add_link("https://example.test/page?q=1")
        # A page handler that prevents the default keeps the link from being opened.
        self.h.page("main").eval("""
          const stop = (event) => event.preventDefault();
          link.addEventListener('click', stop, {once: true});
          link.click();
          return null""")
        self.add_link("https://example.test/clicked")
        self.h.page("main").eval("link.click(); return null")  # a script's click (not trusted)
        self.assertEqual(self.wait_launches(1)[0]["argv"], ["https://example.test/clicked"])

        # A real click of the pointer, through the X server.
        self.add_link("https://example.test/pointer")
        window = self.h.find_window(title="Tolvaro", program=self.program)
        self.h.activate(window)
        self.h.x11.run("xdotool", "mousemove", "--window", str(window), "50", "60", "click", "1")
        launches = self.wait_launches(2)
        self.assertEqual([l["argv"] for l in launches],
                         [["https://example.test/clicked"], ["https://example.test/pointer"]])
        self.assertEqual(self.h.page("main").eval("return location.href"),
                         self.h.hosted.origin + "/")


if __name__ == "__main__":
    unittest.main()
