# The X side of the integration harness: windows, their properties, keys and screenshots.
"""Thin wrappers over xdotool, xprop, xwininfo, wmctrl and xwd, bound to one display.

Nothing here waits with a fixed sleep: every wait polls the X server with a timeout.
"""

import os
import re
import shutil
import subprocess
from dataclasses import dataclass, field
from typing import NamedTuple, Optional

from harness_proc import HarnessError, wait_until

_TOOL_TIMEOUT = 10
DEFAULT_SCREEN = (1920, 1200)
_DUMMY_DRIVER = "/usr/lib/xorg/modules/drivers/dummy_drv.so"
_DUMMY_OUTPUTS = 16  # DUMMY0 to DUMMY15


def xvfb_argv(display_fd, screen=DEFAULT_SCREEN):
    """Xvfb with one screen (one monitor) of `screen` (width, height)."""
    width, height = screen
    return ["Xvfb", "-displayfd", str(display_fd), "-screen", "0", f"{width}x{height}x24",
            "-nolisten", "tcp", "-noreset", "-dpi", "96"]


# Xvfb has one RandR output per screen, and GTK counts only monitors that have an output (one
# made with `xrandr --setmonitor ... none` is ignored), so a desktop of several monitors is an
# X.Org server with the dummy video driver, whose outputs DUMMY0 to DUMMY15 are laid out by
# arrange_monitors(). It needs the server and the driver, and root (X.Org refuses another
# user's -config path).
def monitors_available():
    """Why a desktop of several monitors cannot be made here, or None when it can."""
    if not shutil.which("Xorg") or not os.path.exists(_DUMMY_DRIVER):
        return "X.Org with the dummy video driver (xserver-xorg-video-dummy) is not installed"
    if os.geteuid() != 0:
        return "X.Org takes a configuration file of the test's only when run as root"
    return None


_XORG_CONFIG = """Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam {video_ram}
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual {width} {height}
  EndSubSection
EndSection
"""


def xorg_argv(display_fd, config_path, log_path, monitors):
    """X.Org with the dummy driver, its framebuffer room for `monitors` side by side, writing
    its configuration to `config_path`. It touches no virtual terminal."""
    width = sum(w for w, _ in monitors)
    height = max(h for _, h in monitors)
    video_ram = (width * height * 4 + 1023) // 1024 + 1024
    with open(config_path, "w") as f:
        f.write(_XORG_CONFIG.format(video_ram=video_ram, width=width, height=height))
    return ["Xorg", "-displayfd", str(display_fd), "-config", config_path, "-logfile", log_path,
            "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts", "-keeptty", "-dpi", "96"]


def mode_line(width, height, refresh=60):
    """A mode for `xrandr --newmode`: its name and timings (blanking after the CVT rules of
    thumb; the dummy driver shows nothing, it only needs consistent numbers)."""
    h_total, v_total = width + 160, height + 30
    clock = h_total * v_total * refresh / 1e6
    timings = [f"{clock:.2f}", width, width + 48, width + 80, h_total,
               height, height + 3, height + 9, v_total]
    return f"{width}x{height}_test", [str(t) for t in timings]


@dataclass
class WindowProps:
    """What the harness reads of one top-level window (`raw` keeps every xprop line)."""
    window_id: int
    wm_name: Optional[str] = None
    net_wm_name: Optional[str] = None
    wm_class: list = field(default_factory=list)
    net_wm_state: list = field(default_factory=list)
    net_wm_window_type: list = field(default_factory=list)
    min_size: Optional[tuple] = None
    max_size: Optional[tuple] = None
    pid: Optional[int] = None
    wm_state: Optional[str] = None
    transient_for: Optional[int] = None
    map_state: Optional[str] = None
    geometry: Optional[tuple] = None
    raw: dict = field(default_factory=dict)

    @property
    def title(self):
        return self.net_wm_name if self.net_wm_name is not None else self.wm_name

    @property
    def frame_extents(self):
        """(left, right, top, bottom) of the window manager's frame (_NET_FRAME_EXTENTS)."""
        values = self.raw.get("_NET_FRAME_EXTENTS", [""])[0]
        parts = [int(v) for v in values.split(",") if v.strip().isdigit()]
        return tuple(parts) if len(parts) == 4 else (0, 0, 0, 0)

    @property
    def frame(self):
        """(x, y, width, height) of the frame around the window; `geometry` is its content."""
        if self.geometry is None:
            return None
        x, y, width, height = self.geometry
        left, right, top, bottom = self.frame_extents
        return (x - left, y - top, width + left + right, height + top + bottom)


class Screenshot(NamedTuple):
    """A window's pixels, rows top to bottom, three bytes (red, green, blue) per pixel."""
    width: int
    height: int
    rgb: bytes

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])


_PROP_LINE = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*)(?:\(([^)]*)\))?(?:(:)|\s=\s?)(.*)$")
_QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')
_ERE_SPECIAL = set(".[]()*+?{}|^$\\")


def _unquote(text):
    # xprop writes C-like escapes, octal ones for raw bytes; turn them back into the text.
    out, i = bytearray(), 0
    simple = {"n": b"\n", "t": b"\t", '"': b'"', "\\": b"\\"}
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            octal = re.match(r"[0-7]{1,3}", text[i + 1:])
            if octal:
                out.append(int(octal.group(0), 8) & 0xFF)
                i += 1 + len(octal.group(0))
            else:
                out += simple.get(text[i + 1], text[i + 1].encode())
                i += 2
            continue
        out += text[i].encode("utf-8")
        i += 1
    return out.decode("utf-8", "replace")


def _strings(value):
    return [_unquote(m.group(1)) for m in _QUOTED.finditer(value)]


def _atoms(value):
    return [a.strip() for a in value.split(",") if a.strip()]


def _size_hint(lines, which):
    for line in lines:
        m = re.search(rf"program specified {which} size: (\d+) by (\d+)", line)
        if m:
            return int(m.group(1)), int(m.group(2))
    return None


def parse_xprop(window_id, text):
    """Parses `xprop -id` output into WindowProps (continuation lines stay with their property)."""
    raw, current = {}, None
    for line in text.splitlines():
        if line.startswith(("\t", " ")) and current:
            raw[current].append(line.strip())
            continue
        m = _PROP_LINE.match(line)
        if not m:
            continue
        current = m.group(1)
        raw[current] = [m.group(4).strip()] if m.group(4).strip() else []
    props = WindowProps(window_id=window_id, raw=raw)
    first = {k: (v[0] if v else "") for k, v in raw.items()}
    if "WM_NAME" in first and _strings(first["WM_NAME"]):
        props.wm_name = _strings(first["WM_NAME"])[0]
    if "_NET_WM_NAME" in first and _strings(first["_NET_WM_NAME"]):
        props.net_wm_name = _strings(first["_NET_WM_NAME"])[0]
    props.wm_class = _strings(first.get("WM_CLASS", ""))
    props.net_wm_state = _atoms(first.get("_NET_WM_STATE", ""))
    props.net_wm_window_type = _atoms(first.get("_NET_WM_WINDOW_TYPE", ""))
    hints = raw.get("WM_NORMAL_HINTS", [])
    props.min_size = _size_hint(hints, "minimum")
    props.max_size = _size_hint(hints, "maximum")
    if first.get("_NET_WM_PID", "").strip().isdigit():
        props.pid = int(first["_NET_WM_PID"])
    for line in raw.get("WM_STATE", []):
        if line.startswith("window state:"):
            props.wm_state = line.split(":", 1)[1].strip()
    m = re.search(r"window id # (0x[0-9a-fA-F]+)", first.get("WM_TRANSIENT_FOR", ""))
    if m:
        props.transient_for = int(m.group(1), 16)
    return props


def _ere_escape(text):
    # xdotool takes a POSIX extended regular expression; a bracket makes each special char literal.
    # The match only narrows the candidates: titles are compared exactly afterwards.
    return "".join(f"[{c}]" if c in _ERE_SPECIAL else c for c in text)


def parse_xwd(data):
    """Decodes an XWD image (ZPixmap, TrueColor) into a Screenshot."""
    if len(data) < 100:
        raise HarnessError("xwd produced no image")
    h = [int.from_bytes(data[i:i + 4], "big") for i in range(0, 100, 4)]
    header_size, pixmap_format, width, height = h[0], h[2], h[4], h[5]
    byte_order, bpp, bytes_per_line = h[7], h[11], h[12]
    masks, ncolors = (h[14], h[15], h[16]), h[19]
    if pixmap_format != 2 or bpp not in (16, 24, 32):
        raise HarnessError(f"unsupported xwd image: format {pixmap_format}, {bpp} bits per pixel")
    start = header_size + 12 * ncolors
    image = data[start:start + bytes_per_line * height]
    step = bpp // 8
    order = "little" if byte_order == 0 else "big"
    if step == 4 and order == "little" and masks == (0xFF0000, 0xFF00, 0xFF):
        out = bytearray(width * height * 3)
        for y in range(height):
            row = image[y * bytes_per_line:y * bytes_per_line + width * 4]
            base = y * width * 3
            out[base:base + width * 3:3] = row[2::4]
            out[base + 1:base + width * 3:3] = row[1::4]
            out[base + 2:base + width * 3:3] = row[0::4]
        return Screenshot(width, height, bytes(out))
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    out = bytearray()
    for y in range(height):
        for x in range(width):
            i = y * bytes_per_line + x * step
            value = int.from_bytes(image[i:i + step], order)
            for mask, shift in zip(masks, shifts):
                top = mask >> shift
                out.append(((value & mask) >> shift) * 255 // top if top else 0)
    return Screenshot(width, height, bytes(out))


class X11:
    """The X tools of one harness, all run against its display."""

    def __init__(self, env):
        self.env = env

    def run(self, *argv, check=True, binary=False):
        """Runs one X tool and returns its stdout (text unless `binary`)."""
        try:
            done = subprocess.run(argv, env=self.env, capture_output=True, timeout=_TOOL_TIMEOUT,
                                  stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired as e:
            raise HarnessError(f"{argv[0]} did not finish within {_TOOL_TIMEOUT} s") from e
        if check and done.returncode != 0:
            raise HarnessError(f"{' '.join(map(str, argv))} failed with code {done.returncode}: "
                               f"{done.stderr.decode(errors='replace').strip()}")
        return done.stdout if binary else done.stdout.decode("utf-8", "replace")

    def arrange_monitors(self, monitors):
        """Lights one dummy output per (width, height) of `monitors`, left to right, top edges
        aligned, the first one primary. Returns their rectangles (x, y, width, height)."""
        if len(monitors) > _DUMMY_OUTPUTS:
            raise HarnessError(f"the dummy driver has {_DUMMY_OUTPUTS} outputs")
        argv, made, placed, x = ["xrandr"], set(), [], 0
        for index, (width, height) in enumerate(monitors):
            name, timings = mode_line(width, height)
            if name not in made:
                self.run("xrandr", "--newmode", name, *timings)
                made.add(name)
            output = f"DUMMY{index}"
            self.run("xrandr", "--addmode", output, name)
            argv += ["--output", output, "--mode", name, "--pos", f"{x}x0"]
            if index == 0:
                argv.append("--primary")
            placed.append((x, 0, width, height))
            x += width
        self.run(*argv)
        # The dummy driver marks an output connected once the server probes it, which a plain
        # query does; clients that read the current state without probing (GDK) see it then.
        self.run("xrandr", "--query")
        return placed

    def monitors(self):
        """The monitors the X server reports: (name, x, y, width, height), in its order."""
        out = self.run("xrandr", "--listmonitors")
        found = []
        for m in re.finditer(r"^\s*\d+: \S+ (\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+)\s+(\S+)", out,
                             re.MULTILINE):
            width, height, x, y = map(int, m.group(1, 2, 3, 4))
            found.append((m.group(5), x, y, width, height))
        return found

    def wm_running(self):
        out = self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)
        return "window id #" in out

    def client_windows(self):
        """Ids of the windows the window manager manages (_NET_CLIENT_LIST), mapped or not."""
        out = self.run("xprop", "-root", "_NET_CLIENT_LIST", check=False)
        return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]

    def xprop(self, window_id):
        props = parse_xprop(window_id, self.run("xprop", "-id", str(window_id)))
        info = self.run("xwininfo", "-id", str(window_id), check=False)
        m = re.search(r"Map State: (\w+)", info)
        props.map_state = m.group(1) if m else None
        nums = {k: int(v) for k, v in re.findall(
            r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
        if len(nums) == 4:
            props.geometry = (nums["Absolute upper-left X"], nums["Absolute upper-left Y"],
                              nums["Width"], nums["Height"])
        return props

    def windows(self):
        """WindowProps of every managed window, for lookups and for diagnostics."""
        result = []
        for wid in self.client_windows():
            try:
                result.append(self.xprop(wid))
            except HarnessError:
                pass  # The window went away between the list and the lookup.
        return result

    def _candidates(self, title, pid, visible):
        argv = ["xdotool", "search"]
        if visible:
            argv.append("--onlyvisible")
        if title is not None and title.isascii():
            argv += ["--name", "^" + _ere_escape(title) + "$"]
        elif pid is not None:  # Also for other titles: they are compared exactly afterwards.
            argv += ["--pid", str(pid)]
        else:
            argv += ["--name", "."]
        out = self.run(*argv, check=False)
        return [int(w) for w in out.split() if w.isdigit()]

    def matching(self, title=None, pid=None, title_re=None, visible=True):
        """Managed top-level windows that match every criterion given."""
        found = []
        for wid in self._candidates(title, pid, visible):
            try:
                props = self.xprop(wid)
            except HarnessError:
                continue
            if props.wm_state is None:
                continue  # Not managed: a leader window, a popup, a frame.
            if visible and props.map_state != "IsViewable":
                continue
            if title is not None and props.title != title:
                continue
            if title_re is not None and not re.search(title_re, props.title or ""):
                continue
            if pid is not None and props.pid != pid:
                continue
            found.append(props)
        return found

    def find_window(self, title=None, pid=None, title_re=None, visible=True, timeout=10,
                    check=None):
        """Waits for a managed window matching all criteria and returns its id.

        `check()` runs on every poll and may raise (say, when the window's program has died)."""
        def describe():
            known = [f"0x{w.window_id:x} {w.title!r} pid={w.pid} {w.wm_state}/{w.map_state}"
                     for w in self.windows()]
            wanted = ", ".join(f"{k}={v!r}" for k, v in
                               (("title", title), ("pid", pid), ("title_re", title_re),
                                ("visible", visible)) if v is not None)
            return f"a window with {wanted}; managed windows: {known or 'none'}"
        found = wait_until(lambda: self.matching(title, pid, title_re, visible), timeout, describe,
                           interval=0.02, check=check)
        return found[0].window_id

    def active_window(self):
        out = self.run("xdotool", "getactivewindow", check=False).strip()
        return int(out) if out.isdigit() else None

    def key(self, *chords, delay_ms=12):
        """Presses each chord ("ctrl+shift+k", "Escape") through XTEST, like a real keyboard."""
        self.run("xdotool", "key", "--delay", str(delay_ms), *chords)

    def activate(self, window_id, timeout=5):
        self.run("xdotool", "windowactivate", str(window_id), check=False)
        wait_until(lambda: self.active_window() == window_id, timeout,
                   f"window 0x{window_id:x} to become active")

    def minimize(self, window_id, timeout=5):
        self.run("xdotool", "windowminimize", str(window_id))
        wait_until(lambda: self.xprop(window_id).wm_state == "Iconic", timeout,
                   f"window 0x{window_id:x} to be iconified")

    def close_window(self, window_id):
        """Asks politely, as a title bar's close button does (_NET_CLOSE_WINDOW)."""
        self.run("wmctrl", "-i", "-c", f"0x{window_id:x}")

    def screenshot(self, window_id=None):
        target = ["-root"] if window_id is None else ["-id", str(window_id)]
        return parse_xwd(self.run("xwd", "-silent", *target, binary=True))
