# The local update server: HTTPS with a certificate authority made for the run.
"""An HTTPS server on 127.0.0.1 whose answers the test sets with respond(). The CA and the server
certificate (subject alternative name IP:127.0.0.1) are made with openssl when the server starts;
the program trusts the CA through SSL_CERT_FILE.
"""

import json
import os
import socket
import ssl
import subprocess
import threading
from dataclasses import dataclass
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from harness_proc import HarnessError, wait_until

MANIFEST_PATH = "/downloads/desktop/latest.json"
HOST = "127.0.0.1"

_OPENSSL_CONFIG = """[req]
distinguished_name = dn
prompt = no
[dn]
CN = Integration Test CA
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""


@dataclass
class Request:
    method: str
    path: str
    headers: list  # (name, value) pairs in the order sent
    body: bytes

    def header(self, name):
        """The first value of header `name` (case-insensitive), or None."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None


@dataclass
class _Response:
    status: int
    body: bytes
    headers: dict
    stall: bool
    once: bool


def make_certificates(directory):
    """Writes ca.pem, server.pem and server.key into `directory`; returns their paths."""
    config = os.path.join(directory, "openssl.cnf")
    with open(config, "w") as f:
        f.write(_OPENSSL_CONFIG)
    ca, ca_key = os.path.join(directory, "ca.pem"), os.path.join(directory, "ca.key")
    cert, key = os.path.join(directory, "server.pem"), os.path.join(directory, "server.key")
    new_key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2"]
    steps = [
        ["openssl", "req", "-x509", "-config", config, "-extensions", "ca_ext", *new_key,
         "-keyout", ca_key, "-out", ca],
        ["openssl", "req", "-x509", "-config", config, "-extensions", "server_ext",
         "-subj", "/CN=127.0.0.1", "-CA", ca, "-CAkey", ca_key, *new_key,
         "-keyout", key, "-out", cert],
    ]
    for argv in steps:
        done = subprocess.run(argv, capture_output=True, stdin=subprocess.DEVNULL)
        if done.returncode != 0:
            raise HarnessError(f"openssl could not make the test certificates: "
                               f"{done.stderr.decode(errors='replace')}")
    return ca, cert, key


class _Handler(BaseHTTPRequestHandler):
    server_version = "UpdateHost/1"

    def log_message(self, *args):
        pass

    def _handle(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        owner = self.server.owner
        response = owner._record(Request(self.command, self.path, list(self.headers.items()), body))
        if response is None:
            return self._send(404, b"no response set for this path", {})
        if response.stall:
            owner._stall(self.connection)
            self.close_connection = True
            return None
        return self._send(response.status, response.body, response.headers)

    def _send(self, status, body, headers):
        self.send_response(status)
        names = {k.lower() for k in headers}
        if status != 204 and "content-length" not in names:
            self.send_header("Content-Length", str(len(body)))
        if status != 204 and "content-type" not in names:
            self.send_header("Content-Type", "application/json")
        for name, value in headers.items():
            self.send_header(name, value)
        self.end_headers()
        if status != 204 and self.command != "HEAD":
            self.wfile.write(body)

    do_GET = do_POST = do_HEAD = _handle


class _TlsServer(ThreadingHTTPServer):
    daemon_threads = True

    def finish_request(self, request, client_address):
        # The handshake runs in the request's own thread, so one silent client cannot block accept.
        request.settimeout(10)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as e:
            self.owner._tls_error(e)
            return
        try:
            tls.settimeout(None)
            super().finish_request(tls, client_address)
        finally:
            try:
                tls.close()
            except OSError:
                pass


class UpdateServer:
    """The update host; `respond()` sets what the next requests get."""

    def __init__(self, port, cert_dir):
        self.port = port
        self.cert_dir = cert_dir
        self.ca_file = None
        self._cond = threading.Condition()
        self._responses = {}   # path -> [_Response], the first one answers
        self._requests = []
        self._tls_errors = []
        self._stalled = []
        self._released = threading.Event()
        self._server = None
        self._thread = None

    def start(self):
        self.ca_file, cert, key = make_certificates(self.cert_dir)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        try:
            self._server = _TlsServer((HOST, self.port), _Handler)
        except OSError as e:
            raise HarnessError(
                f"cannot serve the update manifest on {HOST}:{self.port}: {e.strerror}. Set "
                "TOLVARO_TEST_UPDATE_PORT to a free port (the program under test must be built "
                "for the same port)") from e
        self._server.context, self._server.owner = context, self
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={"poll_interval": 0.1}, name="update", daemon=True)
        self._thread.start()

    def close(self):
        self.release()
        if self._server:
            self._server.shutdown()
            self._server.server_close()
            self._thread.join(5)
            self._server = None

    @property
    def url(self):
        return f"https://{HOST}:{self.port}{MANIFEST_PATH}"

    def respond(self, status=200, body=b"", headers=None, *, stall=False, once=False,
                path=MANIFEST_PATH):
        """Sets the answer for `path`. `body` may be bytes, text, or a JSON-able value.

        The answer holds for every later request until changed; with `once` it answers one
        request and the previous answer applies again. With `stall` the server accepts and reads
        the request, then sends nothing until release() (or teardown) closes the connection.
        """
        if isinstance(body, str):
            body = body.encode("utf-8")
        elif not isinstance(body, (bytes, bytearray)):
            body = json.dumps(body).encode("utf-8")
        response = _Response(status, bytes(body), dict(headers or {}), stall, once)
        with self._cond:
            if stall:
                self._released.clear()
            queue = self._responses.setdefault(path, [])
            if once:
                queue.insert(0, response)
            else:
                self._responses[path] = [r for r in queue if r.once] + [response]

    def release(self):
        """Ends every stalled request by closing its connection without an answer; later requests
        for a stalling answer are closed at once until the next respond()."""
        self._released.set()

    def requests(self):
        with self._cond:
            return list(self._requests)

    def tls_errors(self):
        with self._cond:
            return list(self._tls_errors)

    def wait_requests(self, count=1, timeout=10):
        """Waits until at least `count` requests arrived; returns them all."""
        wait_until(lambda: len(self.requests()) >= count, timeout,
                   lambda: f"{count} request(s) at the update server (got {len(self.requests())})")
        return self.requests()

    def client_context(self):
        """An SSL context that trusts the run's CA, for the test's own requests."""
        return ssl.create_default_context(cafile=self.ca_file)

    def _record(self, request):
        with self._cond:
            self._requests.append(request)
            self._cond.notify_all()
            queue = self._responses.get(request.path.split("?", 1)[0])
            if not queue:
                return None
            return queue.pop(0) if queue[0].once else queue[0]

    def _tls_error(self, error):
        with self._cond:
            self._tls_errors.append(str(error))

    def _stall(self, connection):
        self._released.wait()
        try:
            connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
