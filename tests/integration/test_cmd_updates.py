# check_for_updates against the harness's HTTPS update server (the test build's endpoint).
import json
import os
import unittest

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

    def test_a_stalled_server_holds_only_its_own_check(self):
        server = self.h.update_server
        before = len(server.requests())
        server.respond(stall=True)
        self.h.page("main").eval(
            f"window.pendingCheck = {API}.core.invoke('check_for_updates')"
            ".then((v) => ['answer', v], (e) => ['rejection', e]); return null")
        server.wait_requests(before + 1)
        # Other commands, a second check included, are answered while the first one waits.
        self.assertIsInstance(self.invoke("get_autostart"), bool)
        self.assertIsNone(self.invoke("set_unread_badge", "{count: 1}"))
        server.respond(204, once=True)
        self.assertEqual(self.invoke("check_for_updates"), NO_UPDATE)
        self.assertEqual(self.h.page("main").eval("return await Promise.race(["
                                                  "window.pendingCheck, 'waiting'])"), "waiting")
        server.release()
        self.assertEqual(self.h.page("main").eval("return await window.pendingCheck"),
                         ["rejection", f"error sending request for url ({server.url})"])


if __name__ == "__main__":
    unittest.main()
