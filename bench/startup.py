#!/usr/bin/python3
# Copyright Tolvaro. The program beside a bare GTK + WebKitGTK program, in one run.
"""Start-up, memory and idle wake-ups of the program against bench/bare_webview.

Both load the same loopback page on the same private Xvfb (and, with --wm, under openbox), in
interleaved runs, so that a drift of the machine's load hits both alike: read the ratios, not
the times. Figures:

- exec to page loaded: from the exec to the end of the process, whose page ends it on load (the
  program's page calls `quit_app` on its load event; the bare program exits on load-finished);
- start-up CPU of the UI process (user + system, with the children it reaped);
- PSS of the whole process tree (the UI process and its WebKit children), 3 s after the load,
  and its private memory (USS), which unlike PSS does not move with other programs on the
  machine that map the same libraries;
- wake-ups per second of the UI process at idle: its threads' voluntary context switches over
  the idle window (10 s by default), counted from 3 s after the load on.

The program must be a test build (its hosted address is http://127.0.0.1:PORT): the page is
served on that port. Usage, from the repository:

    /usr/bin/python3 bench/startup.py --build build-test [--pairs 15] [--memory-pairs 3] [--wm]

This is a benchmark, not a test: it asserts nothing and no test runs it.
"""

import argparse
import http.server
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

RUN_TIMEOUT = 60

PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>bench</title></head>
<body style="background:#20a060">bench page<script>
window.addEventListener('load', () => {
  if (%(quit)s) {
    if (window.tolvaroDesktop) window.tolvaroDesktop.core.invoke('quit_app');
  } else {
    fetch('/loaded', {method: 'POST', body: window.tolvaroDesktop ? 'ours' : 'bare'});
  }
});
</script></body></html>
"""


class PageServer:
    """The loopback page; `quit` says whether the page ends the program on load."""

    def __init__(self, port):
        self.quit = True
        self.loaded = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                if self.path.split("?")[0] != "/":
                    self.send_error(404)
                    return
                body = (PAGE % {"quit": "true" if server.quit else "false"}).encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                self.rfile.read(length)
                self.send_response(204)
                self.end_headers()
                if self.path == "/loaded":
                    server.loaded.set()

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def read_cache(build):
    values = {}
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            m = re.match(r"^([A-Za-z0-9_]+):[A-Z]+=(.*)$", line.strip())
            if m:
                values[m.group(1)] = m.group(2)
    return values


def read_line(fd, what, timeout=15):
    deadline = time.monotonic() + timeout
    data = b""
    os.set_blocking(fd, False)
    while b"\n" not in data:
        if time.monotonic() > deadline:
            sys.exit(f"startup bench: no {what} after {timeout} s")
        try:
            chunk = os.read(fd, 256)
        except BlockingIOError:
            time.sleep(0.01)
            continue
        if not chunk:
            sys.exit(f"startup bench: {what}: the process ended")
        data += chunk
    os.close(fd)
    return data.split(b"\n")[0].decode().strip()


class Desktop:
    """A temporary home, a private Xvfb, a private session bus and, if asked, openbox."""

    def __init__(self, window_manager):
        self.root = tempfile.mkdtemp(prefix="tolvaro-bench-")
        self.children = []
        dirs = {"HOME": "home", "XDG_CONFIG_HOME": "home/.config",
                "XDG_DATA_HOME": "home/.local/share", "XDG_CACHE_HOME": "home/.cache",
                "XDG_STATE_HOME": "home/.local/state", "XDG_RUNTIME_DIR": "runtime"}
        for sub in dirs.values():
            os.makedirs(os.path.join(self.root, sub), exist_ok=True)
        os.chmod(os.path.join(self.root, "runtime"), 0o700)
        self.env = {k: v for k, v in os.environ.items() if k in ("PATH", "LANG", "TERM")}
        self.env.update({k: os.path.join(self.root, v) for k, v in dirs.items()})
        self.env.update({"NO_AT_BRIDGE": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
                         "GDK_BACKEND": "x11", "LANG": "C.UTF-8",
                         "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" +
                         os.path.join(self.root, "runtime", "no-system-bus")})
        x_read, x_write = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(x_write), "-screen", "0", "1280x800x24",
                    "-nolisten", "tcp", "-noreset"], pass_fds=[x_write])
        os.close(x_write)
        self.env["DISPLAY"] = ":" + read_line(x_read, "display number from Xvfb")
        bus_read, bus_write = os.pipe()
        self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                    f"--print-address={bus_write}"], pass_fds=[bus_write])
        os.close(bus_write)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = read_line(bus_read, "address from dbus-daemon")
        if window_manager:
            self.spawn(["openbox", "--sm-disable"])
            deadline = time.monotonic() + 15
            while not self.wm_running():
                if time.monotonic() > deadline:
                    sys.exit("startup bench: openbox did not manage the screen")
                time.sleep(0.05)

    def wm_running(self):
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                             capture_output=True, text=True)
        return "window id" in out.stdout

    def spawn(self, argv, pass_fds=()):
        child = subprocess.Popen(argv, env=self.env, pass_fds=pass_fds,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.children.append(child)
        return child

    def close(self):
        for child in reversed(self.children):
            child.terminate()
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
        shutil.rmtree(self.root, ignore_errors=True)


# ---- /proc readings ------------------------------------------------------------------------


def descendants(pid):
    """The pid and every process below it, from the parent links in /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        parents[int(entry)] = int(stat[stat.rindex(")") + 2:].split()[1])
    tree, changed = {pid}, True
    while changed:
        changed = False
        for child, parent in parents.items():
            if parent in tree and child not in tree:
                tree.add(child)
                changed = True
    return tree


def memory_kib(pids, fields=("Pss",)):
    """The sum over the processes of the smaps_rollup fields named."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    name = line.split(":")[0]
                    if name in fields:
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def pss_kib(pids):
    return memory_kib(pids)


def private_kib(pids):
    # Pages no other process maps: unlike PSS, this does not move with what else runs on the
    # machine (other web views sharing the libraries' pages).
    return memory_kib(pids, ("Private_Clean", "Private_Dirty"))


def voluntary_switches(pid):
    total = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return 0
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


# ---- runs ------------------------------------------------------------------------------------


class Runner:
    def __init__(self, desktop, server, url):
        self.desktop, self.server, self.url = desktop, server, url

    def start_up(self, argv, env=None):
        """Runs argv to its end once; answers (wall ms, CPU ms of the UI process)."""
        self.server.quit = True
        started = time.perf_counter()
        errors = tempfile.TemporaryFile()
        child = subprocess.Popen(argv, env=env or self.desktop.env, cwd=self.desktop.env["HOME"],
                                 stdout=subprocess.DEVNULL, stderr=errors)
        deadline = started + RUN_TIMEOUT
        while True:
            pid, status, usage = os.wait4(child.pid, os.WNOHANG)
            if pid:
                break
            if time.perf_counter() > deadline:
                child.kill()
                sys.exit(f"startup bench: {argv[0]} did not end within {RUN_TIMEOUT} s")
            time.sleep(0.0005)
        wall = (time.perf_counter() - started) * 1000
        child.returncode = os.waitstatus_to_exitcode(status)
        errors.seek(0)
        said = errors.read().decode(errors="replace")
        errors.close()
        if child.returncode != 0:
            sys.exit(f"startup bench: {argv[0]} ended with {child.returncode}: {said}")
        self.reap_strays()
        return wall, (usage.ru_utime + usage.ru_stime) * 1000

    def idle(self, argv, settle, window):
        """Starts argv to stay; answers (PSS MiB of its tree, private MiB of its tree, wake-ups
        per second at idle)."""
        self.server.quit = False
        self.server.loaded.clear()
        child = subprocess.Popen(argv, env=self.desktop.env, cwd=self.desktop.env["HOME"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            if not self.server.loaded.wait(RUN_TIMEOUT):
                sys.exit(f"startup bench: {argv[0]}'s page did not load")
            time.sleep(settle)
            tree = descendants(child.pid)
            pss, private = pss_kib(tree) / 1024, private_kib(tree) / 1024
            before = voluntary_switches(child.pid)
            time.sleep(window)
            wakeups = (voluntary_switches(child.pid) - before) / window
        finally:
            tree = descendants(child.pid)
            child.send_signal(signal.SIGTERM)
            try:
                child.wait(10)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
            self.wait_gone(tree - {child.pid})
        return pss, private, wakeups

    def reap_strays(self):
        # The web processes of an ended UI process go on their own; wait until they have, so
        # that the next run does not share the machine with them.
        self.wait_gone(set())

    @staticmethod
    def wait_gone(pids, timeout=10):
        deadline = time.monotonic() + timeout
        names = ("WebKitWebProces", "WebKitNetworkPr", "WebKitGPUProces")
        while time.monotonic() < deadline:
            alive = [p for p in pids if os.path.exists(f"/proc/{p}")]
            strays = []
            for entry in os.listdir("/proc"):
                if entry.isdigit() and int(entry) not in pids:
                    try:
                        with open(f"/proc/{entry}/comm") as f:
                            comm = f.read().strip()
                        with open(f"/proc/{entry}/environ", "rb") as f:
                            mine = f"DISPLAY={Runner.display}".encode() in f.read().split(b"\0")
                    except OSError:
                        continue
                    if comm in names and mine:
                        strays.append(int(entry))
            if not alive and not strays:
                return
            time.sleep(0.02)
        for p in pids:
            try:
                os.kill(p, signal.SIGKILL)
            except OSError:
                pass


# ---- the report ------------------------------------------------------------------------------


def spread(values):
    return (min(values), statistics.median(values), max(values))


def row(label, ours, bare, unit_format="{:.1f}"):
    def fmt(values):
        return " / ".join(unit_format.format(v) for v in spread(values))

    ratios = [a / b for a, b in zip(ours, bare) if b > 0]
    ratio = " / ".join(f"{r:.2f}" for r in spread(ratios)) if ratios else "-"
    print(f"  {label:<34} ours {fmt(ours):<24} bare {fmt(bare):<24} ratio {ratio}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build-test", help="the test build folder")
    parser.add_argument("--program", help="the program (default: BUILD/src/tolvaro-desktop)")
    parser.add_argument("--bare", help="the bare program (default: BUILD/bench/bare_webview)")
    parser.add_argument("--pairs", type=int, default=15, help="start-up pairs (default 15)")
    parser.add_argument("--memory-pairs", type=int, default=3,
                        help="memory and idle pairs (default 3; 0 skips them)")
    parser.add_argument("--idle", type=float, default=10.0, help="idle window in seconds")
    parser.add_argument("--wm", action="store_true", help="run openbox on the display")
    parser.add_argument("--preload-bare", default="",
                        help="libraries (LD_PRELOAD) loaded into the bare program's start-up "
                             "runs, to weigh what loading them costs")
    args = parser.parse_args()

    program = os.path.abspath(args.program or os.path.join(args.build, "src", "tolvaro-desktop"))
    bare = os.path.abspath(args.bare or os.path.join(args.build, "bench", "bare_webview"))
    for path in (program, bare):
        if not os.access(path, os.X_OK):
            sys.exit(f"startup bench: build {path} first")
    url = read_cache(args.build).get("TOLVARO_HOSTED_APP_URL", "")
    m = re.fullmatch(r"http://127\.0\.0\.1:(\d+)", url)
    if not m:
        sys.exit(f"startup bench: {args.build} is not a test build (hosted address {url!r})")
    port = int(m.group(1))

    desktop = Desktop(args.wm)
    server = None
    try:
        server = PageServer(port)
        Runner.display = desktop.env["DISPLAY"]
        runner = Runner(desktop, server, url + "/")
        ours_cmd, bare_cmd = [program], [bare, url + "/"]
        bare_env = dict(desktop.env, LD_PRELOAD=args.preload_bare) if args.preload_bare else None
        # Warm-up: the first start of the program registers its URL scheme with the desktop
        # database of the temporary home, and both fill the page cache.
        for cmd in (ours_cmd, bare_cmd, ours_cmd, bare_cmd):
            runner.start_up(cmd, bare_env if cmd is bare_cmd else None)
        load = os.getloadavg()[0]
        print(f"startup bench: {program} vs {bare}, window manager: "
              f"{'openbox' if args.wm else 'none'}, load {load:.1f} on {os.cpu_count()} CPUs")
        if args.preload_bare:
            print(f"  the bare program's start-up runs preload {args.preload_bare}")
        walls = {"ours": [], "bare": []}
        cpus = {"ours": [], "bare": []}
        for i in range(args.pairs):
            order = [("ours", ours_cmd), ("bare", bare_cmd)]
            if i % 2:
                order.reverse()
            for name, cmd in order:
                wall, cpu = runner.start_up(cmd, bare_env if name == "bare" else None)
                walls[name].append(wall)
                cpus[name].append(cpu)
        pss = {"ours": [], "bare": []}
        private = {"ours": [], "bare": []}
        wakeups = {"ours": [], "bare": []}
        for i in range(args.memory_pairs):
            order = [("ours", ours_cmd), ("bare", bare_cmd + ["--stay"])]
            if i % 2:
                order.reverse()
            for name, cmd in order:
                p, u, w = runner.idle(cmd, 3.0, args.idle)
                pss[name].append(p)
                private[name].append(u)
                wakeups[name].append(w)
        print(f"  {args.pairs} start-up pairs, {args.memory_pairs} memory and idle pairs "
              f"(min / median / max; ratio pair by pair); load now {os.getloadavg()[0]:.1f}")
        row("exec to page loaded (ms)", walls["ours"], walls["bare"])
        row("start-up CPU, UI process (ms)", cpus["ours"], cpus["bare"])
        if args.memory_pairs:
            row("PSS of the process tree (MiB)", pss["ours"], pss["bare"])
            row("private memory of the tree (MiB)", private["ours"], private["bare"])
            row(f"wake-ups per second, idle {args.idle:g} s", wakeups["ours"], wakeups["bare"])
    finally:
        if server:
            server.close()
        desktop.close()


if __name__ == "__main__":
    main()
