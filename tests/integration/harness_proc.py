# Child processes of the integration harness: start, observe, stop, and find what was left behind.
"""Process handling shared by the harness.

Every child runs in its own session (so its process group can be signalled as a whole), with
stdout and stderr captured to files, and under `setpriv --pdeathsig KILL` so it dies with the
test process even when that one is killed without a chance to clean up. The test process makes
itself a child subreaper: a grandchild that loses its parent is re-parented to us instead of to
init, so teardown can still find it, kill it and reap it.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import time

# Every environment the harness hands out carries this variable with the run's root directory.
# It survives double forks and re-parenting, so it marks processes that belong to a run.
MARKER_VARIABLE = "HARNESS_RUN_ROOT"

_PR_SET_CHILD_SUBREAPER = 36


class HarnessError(RuntimeError):
    """A part of the harness could not be started or used; the text says which and why."""


def wait_until(condition, timeout, what, interval=0.01, check=None):
    """Polls `condition()` until it returns a truthy value and returns that value.

    `check()`, when given, runs before every poll and may raise (a daemon that died, say), so a
    wait fails at once instead of running into its timeout. `what` names the awaited state in the
    timeout message; it may be a callable that builds the text only when needed.
    """
    deadline = time.monotonic() + timeout
    delay = interval
    while True:
        if check is not None:
            check()
        value = condition()
        if value:
            return value
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            text = what() if callable(what) else what
            raise TimeoutError(f"timed out after {timeout:g} s waiting for {text}")
        time.sleep(min(delay, remaining))
        delay = min(delay * 1.5, 0.1)


def become_subreaper():
    """Makes orphaned descendants of this process its children (Linux only; failure is harmless)."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def _pdeathsig_prefix():
    setpriv = shutil.which("setpriv")
    return [setpriv, "--pdeathsig", "KILL", "--"] if setpriv else []


_PDEATHSIG = _pdeathsig_prefix()


def _tail(path, limit=4000):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return ""
    text = data.decode("utf-8", "replace")
    return text if len(text) <= limit else "...\n" + text[-limit:]


class ChildProcess:
    """One started process in its own session; its pid is also its process group and session id."""

    def __init__(self, name, argv, env, log_dir, cwd=None, pass_fds=()):
        self.name = name
        self.argv = list(argv)
        self.stdout_path = os.path.join(log_dir, f"{name}.stdout")
        self.stderr_path = os.path.join(log_dir, f"{name}.stderr")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            try:
                self.popen = subprocess.Popen(
                    _PDEATHSIG + self.argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                    stdout=out, stderr=err, pass_fds=pass_fds, start_new_session=True)
            except OSError as e:
                raise HarnessError(f"cannot start {name} ({self.argv[0]}): {e}") from e
        self.pid = self.popen.pid

    def stdout_text(self):
        return _tail(self.stdout_path, limit=1 << 30)

    def stderr_text(self):
        return _tail(self.stderr_path, limit=1 << 30)

    @property
    def running(self):
        return self.popen.poll() is None

    def ensure_running(self):
        """Raises HarnessError with the process's stderr when it has already exited."""
        code = self.popen.poll()
        if code is not None:
            raise HarnessError(f"{self.name} exited early with code {code}; its stderr:\n"
                               f"{_tail(self.stderr_path)}")

    def signal_group(self, sig):
        try:
            os.killpg(self.pid, sig)
        except (ProcessLookupError, PermissionError):
            pass


def stop_all(children, grace=2.0):
    """Ends the process groups of `children`: SIGTERM, then SIGKILL after `grace` seconds.

    The groups are signalled even when their leader has already exited, because its helpers
    may still be alive in them.
    """
    for child in children:
        child.signal_group(signal.SIGTERM)
    deadline = time.monotonic() + grace
    for child in children:
        try:
            child.popen.wait(max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            pass
    for child in children:
        child.signal_group(signal.SIGKILL)
        child.popen.wait()


def _read(path, mode="rb"):
    try:
        with open(path, mode) as f:
            return f.read()
    except OSError:
        return None


def process_table():
    """Maps every pid to (ppid, state, pgid, sid) from /proc/<pid>/stat."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        stat = _read(f"/proc/{entry}/stat")
        if not stat:
            continue
        fields = stat[stat.rfind(b")") + 2:].split()
        table[int(entry)] = (int(fields[1]), fields[0].decode(), int(fields[2]), int(fields[3]))
    return table


def _descendants(table, root):
    children = {}
    for pid, (ppid, _, _, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = set(), [root]
    while todo:
        for child in children.get(todo.pop(), []):
            if child not in found:
                found.add(child)
                todo.append(child)
    return found


def _marker(pid):
    environ = _read(f"/proc/{pid}/environ")
    if not environ:
        return None
    prefix = MARKER_VARIABLE.encode() + b"="
    for item in environ.split(b"\0"):
        if item.startswith(prefix):
            return item[len(prefix):].decode("utf-8", "replace")
    return None


def describe(pid):
    cmdline = _read(f"/proc/{pid}/cmdline") or b""
    return cmdline.replace(b"\0", b" ").decode("utf-8", "replace").strip()


def run_processes(roots, sessions):
    """Pids of live processes that belong to a run: marked with one of `roots` or in `sessions`."""
    found = []
    for pid, (_, state, _, sid) in process_table().items():
        if pid == os.getpid():
            continue
        if sid in sessions or _marker(pid) in roots:
            found.append((pid, state))
    return found


def leftover_processes(roots=None, sessions=()):
    """Lists (pid, state, command line) of processes that should be gone.

    These are all descendants of the test process (zombies included: nobody reaped them) and every
    process that carries the marker of one of `roots` (default: any harness run) or runs in one of
    `sessions`, wherever it was re-parented to.
    """
    table = process_table()
    me = os.getpid()
    suspects = _descendants(table, me)
    for pid, (_, _, _, sid) in table.items():
        if pid == me:
            continue
        marker = _marker(pid)
        if sid in sessions or (marker is not None and (roots is None or marker in roots)):
            suspects.add(pid)
    return [(pid, table[pid][1], describe(pid)) for pid in sorted(suspects) if pid in table]


def _kill(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass


def _reap_orphans(table, known_children):
    # Orphans re-parented to us become our zombies; no Popen object will ever wait for them.
    for pid, (ppid, state, _, _) in table.items():
        if ppid == os.getpid() and state == "Z" and pid not in known_children:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass


def kill_run_processes(roots, sessions, known_children, timeout=2.0):
    """SIGKILLs whatever of a run is still alive and waits until each of those is gone, reaping
    the ones that were re-parented to us."""
    doomed = set()
    deadline = time.monotonic() + timeout
    while True:
        # A process may fork while we kill its parent: look again on every round.
        fresh = {pid for pid, state in run_processes(roots, sessions) if state != "Z"} - doomed
        _kill(fresh)
        doomed |= fresh
        _reap_orphans(process_table(), known_children)
        table = process_table()
        if not any(pid in table for pid in doomed) or time.monotonic() > deadline:
            return
        time.sleep(0.01)
