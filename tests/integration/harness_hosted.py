# The local stand-in for the hosted web application: the fixture pages and their control channel.
"""Serves tests/fixtures/hosted on two loopback origins (127.0.0.1 and 127.0.0.2, same port, so a
test can embed a page of "another origin") and runs the control protocol of the fixture page:

  GET  /__control?role=R&id=P   long poll of page P (role R); answers one snippet {id, source}
                                as JSON, or 204 when none came within the hold time
  POST /__report                {kind: "load" | "result" | "event" | "log", ...} from a page

Snippets are queued per role and go to whichever page of that role polls next.
"""

import itertools
import json
import os
import select
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from harness_proc import HarnessError, wait_until

HOSTS = ("127.0.0.1", "127.0.0.2")
POLL_HOLD = 5.0
_TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
          ".css": "text/css; charset=utf-8", ".json": "application/json", ".png": "image/png",
          ".svg": "image/svg+xml"}
# Paths that serve the fixture page itself; the page picks its role from the path and query.
_PAGE_PATHS = ("/", "/index.html", "/keypad")


class PageRejection(Exception):
    """A snippet's promise rejected; `text` is the rejection as a string, `value` as sent."""

    def __init__(self, text, value=None, role=None):
        super().__init__(text)
        self.text = text
        self.value = value
        self.role = role


class _State:
    """Everything the request threads and the test share, guarded by one condition."""

    def __init__(self):
        self.cond = threading.Condition()
        self.closed = False
        self.queues = {}        # role -> [snippet dict], not yet delivered
        self.delivered = {}     # snippet id -> (role, page id, time)
        self.results = {}       # snippet id -> report
        self.loads = []         # load reports in order, each with "seq"
        self.events = []        # event reports in order, each with "seq" and "taken"
        self.last_poll = {}     # role -> (page id, time)
        self.requests = []      # (host, method, path) of every request
        self.routes = {}        # path -> (status, headers, body)
        self.held = set()       # paths whose answers wait until released
        self.waiting = {}       # path -> requests of it waiting now
        self.seq = itertools.count(1)

    def take_snippet(self, role, page_id):
        deadline = time.monotonic() + POLL_HOLD
        with self.cond:
            self.last_poll[role] = (page_id, time.monotonic())
            while not self.closed:
                queue = self.queues.get(role)
                if queue:
                    snippet = queue.pop(0)
                    self.delivered[snippet["id"]] = (role, page_id, time.monotonic())
                    return snippet
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return None
                self.cond.wait(remaining)
            return None

    def give_back(self, snippet, role):
        with self.cond:
            self.delivered.pop(snippet["id"], None)
            self.queues.setdefault(role, []).insert(0, snippet)
            self.cond.notify_all()

    def wait_while_held(self, path):
        with self.cond:
            if path not in self.held:
                return
            self.waiting[path] = self.waiting.get(path, 0) + 1
            self.cond.notify_all()
            try:
                self.cond.wait_for(lambda: path not in self.held or self.closed)
            finally:
                self.waiting[path] -= 1

    def report(self, body, host):
        kind = body.get("kind")
        with self.cond:
            body["host"] = host
            body["seq"] = next(self.seq)
            if kind == "load":
                self.loads.append(body)
            elif kind == "result":
                self.results[body.get("id")] = body
            elif kind == "event":
                body["taken"] = False
                self.events.append(body)
            self.cond.notify_all()


class _Handler(BaseHTTPRequestHandler):
    server_version = "FixtureHost/1"

    def log_message(self, *args):  # Requests are recorded in the state instead.
        pass

    @property
    def state(self):
        return self.server.state

    def _send(self, status, body=b"", content_type="text/plain; charset=utf-8", headers=None):
        self.send_response(status)
        if status not in (204, 304):
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        if body and self.command != "HEAD" and status not in (204, 304):
            self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        with self.state.cond:
            self.state.requests.append((self.server.host, self.command, self.path))
            route = self.state.routes.get(url.path)
        if url.path == "/__control":
            return self._control(urllib.parse.parse_qs(url.query))
        self.state.wait_while_held(url.path)
        if route:
            status, headers, body = route
            return self._send(status, body, headers.get("Content-Type", "text/html; charset=utf-8"),
                              {k: v for k, v in headers.items() if k != "Content-Type"})
        name = "index.html" if url.path in _PAGE_PATHS else url.path.lstrip("/")
        path = os.path.realpath(os.path.join(self.server.root, name))
        if not path.startswith(self.server.root + os.sep) or not os.path.isfile(path):
            return self._send(404, b"not found")
        with open(path, "rb") as f:
            body = f.read()
        self._send(200, body, _TYPES.get(os.path.splitext(path)[1], "application/octet-stream"))

    do_HEAD = do_GET

    def _peer_closed(self):
        # A page that navigated away abandons its poll; a snippet written to it would be lost.
        try:
            readable, _, _ = select.select([self.connection], [], [], 0)
            return bool(readable) and self.connection.recv(1, socket.MSG_PEEK) == b""
        except OSError:
            return True

    def _control(self, query):
        role = query.get("role", ["main"])[0]
        page_id = query.get("id", [""])[0]
        snippet = self.state.take_snippet(role, page_id)
        if snippet is None:
            return self._send(204)
        if self._peer_closed():
            return self.state.give_back(snippet, role)
        try:
            self._send(200, json.dumps(snippet).encode(), "application/json")
        except OSError:
            self.state.give_back(snippet, role)

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        with self.state.cond:
            self.state.requests.append((self.server.host, self.command, self.path))
        length = int(self.headers.get("Content-Length") or 0)
        data = self.rfile.read(length) if length else b""
        if url.path != "/__report":
            return self._send(404, b"not found")
        try:
            body = json.loads(data.decode("utf-8"))
            if not isinstance(body, dict):
                raise ValueError("report is not an object")
        except ValueError as e:
            return self._send(400, str(e).encode())
        self.state.report(body, self.server.host)
        self._send(204)


class _Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A page that navigated away closes its connection, often while a held answer waited.
        if isinstance(sys.exc_info()[1], ConnectionError):
            return
        super().handle_error(request, client_address)


class PageHandle:
    """The page of one role, as seen from the test: send it snippets with eval()."""

    def __init__(self, hosted, role):
        self.hosted = hosted
        self.role = role

    def eval(self, js_source, timeout=10):
        """Runs `js_source` as the body of an async function in the page; returns its JSON result.

        Raises PageRejection when the snippet throws or its promise rejects.
        """
        return self.hosted.eval(self.role, js_source, timeout)

    @property
    def info(self):
        return self.hosted.last_load(self.role)


class HostedServer:
    """The fixture host on 127.0.0.1 and 127.0.0.2 at one port, started in threads of the test."""

    def __init__(self, root, port):
        self.root = os.path.realpath(root)
        self.port = port
        self.state = _State()
        self.servers = []
        self.threads = []

    def start(self):
        for host in HOSTS:
            try:
                server = _Server((host, self.port), _Handler)
            except OSError as e:
                self.close()
                raise HarnessError(
                    f"cannot serve the fixture page on {host}:{self.port}: {e.strerror}. Another "
                    "run may hold the port; set TOLVARO_TEST_HOSTED_PORT to a free one (the "
                    "program under test must be built for the same port)") from e
            server.state, server.root, server.host = self.state, self.root, host
            self.servers.append(server)
            thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                                      name=f"hosted-{host}", daemon=True)
            thread.start()
            self.threads.append(thread)

    def stop_listening(self):
        """Stops listening, so that connections are refused, and keeps what was recorded;
        start() listens again (a test of the program while the host is down)."""
        for server in self.servers:
            server.shutdown()
            server.server_close()
        for thread in self.threads:
            thread.join(5)
        self.servers, self.threads = [], []

    def close(self):
        with self.state.cond:
            self.state.closed = True
            self.state.cond.notify_all()
        for server in self.servers:
            server.shutdown()
            server.server_close()
        for thread in self.threads:
            thread.join(5)
        self.servers, self.threads = [], []

    def url(self, path="/", host=HOSTS[0]):
        return f"http://{host}:{self.port}{path}"

    @property
    def origin(self):
        return f"http://{HOSTS[0]}:{self.port}"

    @property
    def other_origin(self):
        return f"http://{HOSTS[1]}:{self.port}"

    def route(self, path, body, content_type="text/html; charset=utf-8", status=200, headers=None):
        """Serves `body` at `path` (both origins) instead of a fixture file."""
        if isinstance(body, str):
            body = body.encode("utf-8")
        all_headers = dict(headers or {}, **{"Content-Type": content_type})
        with self.state.cond:
            self.state.routes[path] = (status, all_headers, body)

    def hold(self, path):
        """Keeps every later request of `path` waiting, unanswered, until release()."""
        with self.state.cond:
            self.state.held.add(path)

    def release(self, path=None):
        """Lets the held requests of `path` (default: of every held path) be answered."""
        with self.state.cond:
            if path is None:
                self.state.held.clear()
            else:
                self.state.held.discard(path)
            self.state.cond.notify_all()

    def wait_held(self, path, count=1, timeout=10):
        """Waits until `count` requests of the held `path` are waiting for their answer."""
        with self.state.cond:
            if not self.state.cond.wait_for(
                    lambda: self.state.waiting.get(path, 0) >= count, timeout):
                raise TimeoutError(f"timed out after {timeout:g} s waiting for {count} held "
                                   f"request(s) of {path}; requests so far: "
                                   f"{self.state.requests[-10:]}")

    def requests(self):
        with self.state.cond:
            return list(self.state.requests)

    def _role_status(self, role):
        with self.state.cond:
            loads = [l for l in self.state.loads if l.get("role") == role]
            poll = self.state.last_poll.get(role)
        if not loads:
            return f"no page of role {role!r} has loaded"
        text = f"last {role!r} page loaded: {loads[-1].get('href')}"
        if poll:
            text += f"; last poll {time.monotonic() - poll[1]:.1f} s ago by page {poll[0]}"
        return text

    def eval(self, role, js_source, timeout=10):
        with self.state.cond:
            snippet = {"id": next(self.state.seq), "source": js_source}
            self.state.queues.setdefault(role, []).append(snippet)
            self.state.cond.notify_all()
            ok = self.state.cond.wait_for(
                lambda: snippet["id"] in self.state.results or self.state.closed, timeout)
            report = self.state.results.pop(snippet["id"], None)
            queue = self.state.queues.get(role, [])
            if snippet in queue:
                queue.remove(snippet)  # Nobody took it; a later page must not run it.
            delivered = self.state.delivered.pop(snippet["id"], None)
        if not ok or report is None:
            where = (f"delivered to page {delivered[1]}" if delivered else "never picked up")
            raise TimeoutError(f"snippet to the {role!r} page got no answer within {timeout:g} s "
                               f"({where}; {self._role_status(role)})")
        if report.get("ok"):
            return report.get("value")
        raise PageRejection(str(report.get("error")), report.get("errorValue"), role)

    def loads(self, role=None):
        with self.state.cond:
            return [dict(l) for l in self.state.loads if role is None or l.get("role") == role]

    def last_load(self, role):
        loads = self.loads(role)
        return loads[-1] if loads else None

    def wait_page(self, role, timeout=10, newer_than=None):
        """Waits for a load report of a page with `role`; with `newer_than` (a load report or its
        seq) only a later load counts. Returns the load report."""
        after = newer_than.get("seq", 0) if isinstance(newer_than, dict) else (newer_than or 0)

        def found():
            loads = [l for l in self.loads(role) if l["seq"] > after]
            return loads[-1] if loads else None
        return wait_until(found, timeout, lambda: f"a {role!r} page to load ("
                          f"{self._role_status(role)}; loads so far: "
                          f"{[(l.get('role'), l.get('href')) for l in self.loads()]})")

    @staticmethod
    def _public(event):
        return {k: v for k, v in event.items() if k != "taken"}

    def events(self, name=None, role=None):
        """Every event report so far (taken by wait_event or not)."""
        with self.state.cond:
            return [self._public(e) for e in self.state.events
                    if (name is None or e.get("event") == name)
                    and (role is None or e.get("role") == role)]

    def wait_event(self, name, predicate=None, role=None, timeout=10):
        """Waits for an event report not returned by an earlier wait_event and returns it."""
        def match(event):
            return (not event["taken"] and event.get("event") == name
                    and (role is None or event.get("role") == role)
                    and (predicate is None or predicate(event)))
        with self.state.cond:
            ok = self.state.cond.wait_for(
                lambda: any(match(e) for e in self.state.events) or self.state.closed, timeout)
            for event in self.state.events:
                if ok and match(event):
                    event["taken"] = True
                    return self._public(event)
            seen = [(e.get("event"), e.get("payload"), e.get("role")) for e in self.state.events]
        raise TimeoutError(f"timed out after {timeout:g} s waiting for event {name!r}"
                           f"{' on the ' + repr(role) + ' page' if role else ''}; "
                           f"events so far: {seen}")
