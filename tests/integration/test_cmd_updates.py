# check_for_updates against the harness's HTTPS update server (the test build's endpoint).
import base64
import json
import os
import subprocess
import unittest

from harness import wait_until
from program_case import API, ProgramCase

RUNNING = "1.0.3"
ENTRY = {"url": "https://127.0.0.1/tolvaro.AppImage.tar.gz", "signature": "c2lnbmF0dXJl"}
NO_UPDATE = {"available": False, "version": None, "notes": None}
# The package kind the build records (TOLVARO_BUNDLE_TYPE): its platform key comes first, then
# the plain one; a build without a kind looks for the plain key alone.
BUNDLE = os.environ.get("TOLVARO_BUNDLE_TYPE", "appimage")
KEYS = ([f"linux-x86_64-{BUNDLE}"] if BUNDLE else []) + ["linux-x86_64"]
NOT_FOUND = (f"None of the fallback platforms `{json.dumps(KEYS, separators=(', ', ':'))}` were "
             "found in the response `platforms` object")


def manifest(version="1.1.0", **fields):
    document = {"version": version, "pub_date": "2024-05-01T12:00:00Z",
                "platforms": {"linux-x86_64": ENTRY}}
    document.update(fields)
    return {k: v for k, v in document.items() if v is not ...}


class UpdateCheckTest(ProgramCase):
    def check(self, status=200, body=b"", headers=None):
        """The answer as the page saw it (its raw member order kept) or the rejection text."""
        self.h.update_server.respond(status, body, headers)
        return self.h.page("main").eval(
            f"return JSON.stringify(await {API}.core.invoke('check_for_updates', {{x: 1}}))")

    def answer(self, status=200, body=b"", headers=None):
        return json.loads(self.check(status, body, headers))

    def refusal(self, status=200, body=b"", headers=None):
        self.h.update_server.respond(status, body, headers)
        return self.rejection("check_for_updates")

    def test_status_codes_and_bodies(self):
        self.assertEqual(self.check(204),
                         '{"available":false,"version":null,"notes":null}')
        for status in (404, 500):
            with self.subTest(status=status):
                self.assertEqual(self.refusal(status, manifest()),
                                 "Could not fetch a valid release JSON from the remote")
        for body, kind in ((b"", "application/json"), (b"<html><body>hi</body></html>",
                                                      "text/html")):
            with self.subTest(body=body):
                self.assertEqual(self.refusal(200, body, {"Content-Type": kind}),
                                 "error decoding response body")
        # A manifest is read whatever content type it comes with.
        self.assertEqual(self.answer(200, manifest(), {"Content-Type": "text/plain"})["version"],
                         "1.1.0")

    def test_the_request(self):
        before = len(self.h.update_server.requests())
        self.check(204)
        request = self.h.update_server.wait_requests(before + 1)[-1]
        self.assertEqual((request.method, request.path), ("GET", "/downloads/desktop/latest.json"))
        self.assertEqual(request.header("accept"), "application/json")
        self.assertRegex(request.header("user-agent") or "", r"^\S+/\S+$")
        self.assertEqual(request.body, b"")

    def test_versions_are_compared_with_the_running_one(self):
        cases = [
            ("v1.1.0", "1.1.0"),
            ("1.0.3+1", "1.0.3+1"),
            ("1.1.0-beta.1", "1.1.0-beta.1"),
            (RUNNING, None),
            ("1.0.3-rc.1", None),
            ("1.0.2", None),
        ]
        for announced, version in cases:
            with self.subTest(announced=announced):
                answer = self.answer(200, manifest(announced, notes="n"))
                if version is None:
                    self.assertEqual(answer, NO_UPDATE)
                else:
                    self.assertEqual(answer, {"available": True, "version": version, "notes": "n"})

    def test_notes_come_back_intact(self):
        notes = 'Say "hi"\\ to\nthe new\r\n\tkeypad: Grüße, 日本, 🎉'
        self.assertEqual(self.answer(200, manifest(notes=notes))["notes"], notes)
        self.assertEqual(self.check(200, manifest("v1.1.0", notes='a"b')),
                         '{"available":true,"version":"1.1.0","notes":"a\\"b"}')
        self.assertIsNone(self.answer(200, manifest(notes=None))["notes"])
        self.assertIsNone(self.answer(200, manifest(notes=...))["notes"])

    def test_manifest_forms_and_faults(self):
        other = {"darwin-aarch64": ENTRY, "linux-aarch64": ENTRY, "linux-x86_64-msi": ENTRY}
        for key in KEYS:
            with self.subTest(only=key):
                self.assertTrue(self.answer(200, manifest(platforms={key: ENTRY}))["available"])
        self.assertEqual(self.answer(200, manifest(version=..., name="1.2.0"))["version"], "1.2.0")
        self.assertEqual(self.answer(200, manifest(platforms=dict(other, **{"linux-x86_64": ENTRY}),
                                                   unknown={"x": 1}))["version"], "1.1.0")
        self.assertEqual(self.answer(200, manifest(platforms=..., **ENTRY))["version"], "1.1.0")
        faults = [
            (manifest(name="1.2.0"), "duplicate field `version`"),
            (manifest(version=...), "missing field `version`"),
            (manifest(platforms=other), NOT_FOUND),
            (manifest(RUNNING, platforms={}), NOT_FOUND),
            (manifest(RUNNING, platforms=...),
             "the `url` field was not set on the updater response"),
            (manifest(platforms={"linux-x86_64": ENTRY, "windows-x86_64": {"url": ENTRY["url"]}}),
             "missing field `signature`"),
        ]
        for body, text in faults:
            with self.subTest(body=body):
                self.assertEqual(self.refusal(200, body), text)

    def test_without_a_running_image_nothing_is_downloaded(self):
        self.h.update_server.respond(200, manifest())
        before = len(self.h.update_server.requests())
        self.assertEqual(self.h.page("main").eval(f"""
          const events = [];
          await {API}.updater.check();
          return await {API}.updater.downloadAndInstall((e) => events.push(e))
              .then((v) => ['answer', v, events], (e) => ['rejection', e, events])"""),
            ["rejection", "the update could not be installed: the APPIMAGE variable is not set, "
                          "so the running image is unknown", []])
        paths = [r.path for r in self.h.update_server.requests()[before:]]
        self.assertEqual(paths, ["/downloads/desktop/latest.json"], "only the check asked")

    def test_checks_share_one_request_and_hold_no_worker(self):
        """More checks than the task runtime has workers, against a server that stalls: they
        share one request, and the fast commands answer meanwhile."""
        server = self.h.update_server
        before = len(server.requests())
        server.respond(stall=True)
        self.h.page("main").eval(
            f"window.pendingChecks = Promise.all(Array.from({{length: 70}}, () => "
            f"{API}.core.invoke('check_for_updates')"
            ".then((v) => ['answer', v], (e) => ['rejection', e]))); return null")
        server.wait_requests(before + 1)
        self.assertIsNone(self.invoke("show_notification", "{args: {title: 'T', body: 'B'}}"))
        self.assertIsInstance(self.invoke("get_autostart"), bool)
        self.assertIsNone(self.invoke("set_unread_badge", "{count: 1}"))
        self.assertEqual(self.h.page("main").eval("return await Promise.race(["
                                                  "window.pendingChecks, 'waiting'])"), "waiting")
        # While one request is in flight every check joins it, so there is exactly one.
        self.assertEqual(len(server.requests()), before + 1)
        server.release()
        self.assertEqual(self.h.page("main").eval("return await window.pendingChecks"),
                         [["rejection", f"error sending request for url ({server.url})"]] * 70)
        # Once it has ended, the next check asks the server again.
        server.respond(204)
        self.assertEqual(self.invoke("check_for_updates"), NO_UPDATE)


PACKAGE_PATH = "/downloads/desktop/Tolvaro.AppImage"
OLD_IMAGE = b"the running image"


def appimage(payload):
    """A package the installer takes: an AppImage's header, then `payload`."""
    return b"\x7fELF\x02\x01\x01\x00AI\x02" + payload


class UpdateInstallTest(ProgramCase):
    """check, then download_and_install through the page API, over a fake image that APPIMAGE
    names; packages signed with the build's test key (and a key of the test's own)."""

    @classmethod
    def launch_env(cls, harness):
        cls.apps = harness.path("apps")
        os.makedirs(cls.apps, exist_ok=True)
        cls.image = os.path.join(cls.apps, "Tolvaro.AppImage")
        return {"APPIMAGE": cls.image}

    @classmethod
    def setUpClass(cls):
        public = os.environ.get("TOLVARO_UPDATE_PUBKEY_FILE", "")
        cls.key = public[:-len(".pub")] + ".key" if public.endswith(".pub") else ""
        if not os.path.exists(cls.key):
            raise unittest.SkipTest("the build's test signing key is not there")
        super().setUpClass()
        cls.other_key = cls.h.path("other.key")
        subprocess.run(["minisign", "-G", "-W", "-p", cls.h.path("other.pub"), "-s",
                        cls.other_key], check=True, capture_output=True)

    def setUp(self):
        with open(self.image, "wb") as f:
            f.write(OLD_IMAGE)
        os.chmod(self.image, 0o751)

    def sign(self, body, key=None, comment="release 1.1.0"):
        """The signature text a manifest carries for `body`: base64 of the .minisig file."""
        path = self.h.path("package")
        with open(path, "wb") as f:
            f.write(body)
        subprocess.run(["minisign", "-S", "-s", key or self.key, "-m", path, "-x", path + ".sig",
                        "-t", comment], check=True, capture_output=True)
        with open(path + ".sig", "rb") as f:
            return base64.b64encode(f.read()).decode()

    def publish(self, signature, url=None):
        entry = {"url": url or f"https://127.0.0.1:{self.h.update_port}{PACKAGE_PATH}",
                 "signature": signature}
        self.h.update_server.respond(200, manifest(platforms={"linux-x86_64": entry}))

    def download_and_install(self):
        """Checks, then downloads and installs; the events the page saw and the outcome."""
        return self.h.page("main").eval(f"""
          const events = [];
          await {API}.updater.check();
          const outcome = await {API}.updater.downloadAndInstall((e) => events.push(e))
              .then((v) => ['answer', v], (e) => ['rejection', e]);
          return [events, outcome]""", timeout=30)

    def assert_old_image_whole(self):
        with open(self.image, "rb") as f:
            self.assertEqual(f.read(), OLD_IMAGE)
        self.assertEqual(os.stat(self.image).st_mode & 0o7777, 0o751)
        self.assertEqual(os.listdir(self.apps), ["Tolvaro.AppImage"])

    def test_a_good_package_is_installed_over_the_image(self):
        package = appimage(b"new image " * 40000)
        self.publish(self.sign(package))
        self.h.update_server.respond(200, package, path=PACKAGE_PATH)
        events, outcome = self.download_and_install()
        self.assertEqual(outcome, ["answer", None])
        with open(self.image, "rb") as f:
            self.assertEqual(f.read(), package)
        self.assertEqual(os.stat(self.image).st_mode & 0o7777, 0o751)
        self.assertEqual(os.listdir(self.apps), ["Tolvaro.AppImage"])
        self.assertEqual(events[0], {"event": "started", "contentLength": len(package)})
        self.assertEqual(events[-1], {"event": "finished"})
        self.assertEqual(sum(e["chunkLength"] for e in events[1:-1]), len(package))
        request = self.h.update_server.requests()[-1]
        self.assertEqual((request.method, request.path), ("GET", PACKAGE_PATH))

    def test_refused_packages_leave_the_old_image_whole(self):
        package = appimage(b"new image")
        good = self.sign(package)
        raw = base64.b64decode(good).decode()
        start = raw.index("\ntrusted comment: ")
        end = raw.index("\n", start + 1)
        other_comment = base64.b64encode(
            (raw[:start] + "\ntrusted comment: release 9.9.9" + raw[end:]).encode()).decode()
        refused = "the update package was refused and removed: "
        not_downloaded = "the update could not be downloaded: "
        # (what, signature, status, body, headers, the rejection's beginning)
        cases = [
            ("a tampered body", good, 200, appimage(b"new imagE"), {},
             refused + "signature verification failed"),
            ("another key", self.sign(package, key=self.other_key), 200, package, {},
             refused + "the signature was made with another key"),
            ("a changed trusted comment", other_comment, 200, package, {},
             refused + "the trusted comment's signature does not verify"),
            ("a truncated body", good, 200, package[:10], {"Content-Length": str(len(package))},
             not_downloaded + "the connection broke off before the end"),
            ("an oversize package", good, 200, b"", {"Content-Length": str(600 << 20)},
             not_downloaded + "the package is larger than the limit of 536870912 bytes"),
            ("no package", good, 404, b"gone", {},
             not_downloaded + "the server answered with status 404"),
        ]
        for name, signature, status, body, headers, text in cases:
            with self.subTest(name):
                self.publish(signature)
                self.h.update_server.respond(status, body, headers, path=PACKAGE_PATH)
                events, outcome = self.download_and_install()
                self.assertEqual(outcome[0], "rejection")
                self.assertTrue(outcome[1].startswith(text), outcome[1])
                self.assert_old_image_whole()
        self.assertEqual(self.rejection("plugin:updater|install"),
                         "there is no downloaded update to install: download it first")


class RelaunchTest(ProgramCase):
    """A relaunch of an AppImage build runs the image that APPIMAGE names, which an update has
    replaced, not the mounted executable of the old one."""

    shared_program = False

    def test_relaunch_runs_the_image(self):
        marker = self.h.path("relaunched")
        image = self.h.path("Tolvaro.AppImage")
        with open(image, "w") as f:
            f.write(f'#!/bin/sh\necho "$@" >> "{marker}"\nexec "{os.environ["TOLVARO_BIN"]}" "$@"\n')
        os.chmod(image, 0o755)
        program = self.start({"APPIMAGE": image})
        first = self.h.hosted.last_load("main")
        try:
            self.invoke("plugin:process|restart", timeout=3)
        except Exception:
            pass  # the page goes with the process it called
        wait_until(lambda: os.path.exists(marker), 20, "the image to be run")
        self.h.wait_page("main", timeout=20, newer_than=first)
        self.assertTrue(program.running)
        self.assertIsNone(self.invoke("set_unread_badge", "{count: 1}"))


if __name__ == "__main__":
    unittest.main()
