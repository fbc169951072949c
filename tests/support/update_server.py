#!/usr/bin/python3
# Copyright Tolvaro. A small HTTPS server for the update checker's unit tests.
#
# Usage: update_server.py CERT KEY DOCROOT
# Listens on 127.0.0.1 on a free port and prints "PORT <n>" once it accepts connections.
# Every path not listed below serves the file DOCROOT/<path> with status 200 (as text/plain, to
# show that the content type is not examined), or 404 when there is no such file.
#
#   /status/<code>        that status with a small body
#   /echo                 a manifest whose notes hold the request's Accept and User-Agent
#                         headers and its path, joined by "|"
#   /echo/<anything>      the same
#   /redirect/<n>         a chain of n redirects ending at /manifest.json
#   /stall                accepts the request and never answers
#   /stall-body           sends the headers and part of the body, then nothing
#   /drip                 sends the headers, then one byte of the body every half second
#   /partial              promises 100 bytes, sends 10 and closes the connection
#   /bytes/<n>            a valid manifest padded with blanks to exactly n bytes
#   /chunked/<n>          n bytes without a length (chunked transfer coding)
#   /moved/<path>         a redirect to /<path>
#
# Every request's path is appended to DOCROOT/.requests, one a line, so a test can count them.
import http.server
import json
import os
import ssl
import sys
import time

MANIFEST = {
    "version": "9.9.9",
    "url": "https://127.0.0.1/pkg.AppImage",
    "signature": "sig",
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # keep the test log quiet
        pass

    def send_body(self, status, body, content_type="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        with open(os.path.join(DOCROOT, ".requests"), "a") as log:
            log.write(path + "\n")
        parts = path.strip("/").split("/")
        if parts[0] == "status":
            self.send_body(int(parts[1]), b"status body")
        elif parts[0] == "echo":
            notes = "|".join([self.headers.get("Accept", ""),
                              self.headers.get("User-Agent", ""), self.path])
            self.send_body(200, json.dumps(dict(MANIFEST, notes=notes)).encode())
        elif parts[0] == "redirect":
            left = int(parts[1])
            target = "/manifest.json" if left <= 1 else "/redirect/%d" % (left - 1)
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif parts[0] == "stall":
            time.sleep(60)
        elif parts[0] == "stall-body":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b'{"version": ')
            self.wfile.flush()
            time.sleep(60)
        elif parts[0] == "drip":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            try:
                for _ in range(120):
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    time.sleep(0.5)
            except OSError:
                pass  # the client gave up, as it should
        elif parts[0] == "partial":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b'{"version"')
            self.wfile.flush()
            self.close_connection = True
        elif parts[0] == "bytes":
            size = int(parts[1])
            body = json.dumps(MANIFEST).encode()
            self.send_body(200, body + b" " * (size - len(body)))
        elif parts[0] == "chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            left = int(parts[1])
            try:
                while left > 0:
                    size = min(left, 8192)
                    self.wfile.write(b"%x\r\n" % size + b"x" * size + b"\r\n")
                    left -= size
                self.wfile.write(b"0\r\n\r\n")
            except OSError:
                pass  # the client stopped reading, as it should past its cap
        elif parts[0] == "moved":
            self.send_response(302)
            self.send_header("Location", "/" + "/".join(parts[1:]))
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            file = os.path.join(DOCROOT, path.lstrip("/"))
            if os.path.isfile(file):
                with open(file, "rb") as f:
                    self.send_body(200, f.read())
            else:
                self.send_body(404, b"not found")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


if __name__ == "__main__":
    cert, key, DOCROOT = sys.argv[1:4]
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    # No session tickets: a client resumes no session, so each test's certificate rules decide
    # its own connections (the TLS layer caches sessions for the whole process).
    context.num_tickets = 0
    context.options |= ssl.OP_NO_TICKET
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()
