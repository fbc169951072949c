#!/usr/bin/python3
# A small X client of the desktop tests, on libX11 through ctypes:
#   grab <key> <modifier>...   takes a passive grab of the chord on the root window (as another
#                              program holding a global hotkey would), prints "grabbed" or
#                              "refused <error code>", and keeps it until killed;
#   repeat <delay ms> <interval ms>
#                              sets the server's key auto-repeat, prints "repeat set";
#   locks                      prints "locks caps=<0|1> num=<0|1>" from the pointer's modifier state.
import ctypes
import ctypes.util
import signal
import sys

X11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
X11.XOpenDisplay.restype = ctypes.c_void_p
X11.XOpenDisplay.argtypes = [ctypes.c_char_p]
X11.XDefaultRootWindow.restype = ctypes.c_ulong
X11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X11.XStringToKeysym.restype = ctypes.c_ulong
X11.XStringToKeysym.argtypes = [ctypes.c_char_p]
X11.XKeysymToKeycode.restype = ctypes.c_ubyte
X11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
X11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong,
                         ctypes.c_int, ctypes.c_int, ctypes.c_int]
X11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
X11.XkbSetAutoRepeatRate.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint,
                                     ctypes.c_uint]
X11.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7

ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
X11.XSetErrorHandler.argtypes = [ERROR_HANDLER]

MODIFIERS = {"shift": 1 << 0, "lock": 1 << 1, "ctrl": 1 << 2, "alt": 1 << 3, "mod2": 1 << 4,
             "super": 1 << 6}
GRAB_MODE_ASYNC = 1
XKB_USE_CORE_KBD = 0x0100

errors = []


class XErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p),
                ("resourceid", ctypes.c_ulong), ("serial", ctypes.c_ulong),
                ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


@ERROR_HANDLER
def on_error(_display, event):
    errors.append(ctypes.cast(event, ctypes.POINTER(XErrorEvent)).contents.error_code)
    return 0


def say(text):
    print(text, flush=True)


def grab(display, key, modifiers):
    X11.XSetErrorHandler(on_error)
    keycode = X11.XKeysymToKeycode(display, X11.XStringToKeysym(key.encode()))
    mask = 0
    for name in modifiers:
        mask |= MODIFIERS[name]
    X11.XGrabKey(display, keycode, mask, X11.XDefaultRootWindow(display), 0, GRAB_MODE_ASYNC,
                 GRAB_MODE_ASYNC)
    X11.XSync(display, 0)
    say(f"refused {errors[0]}" if errors else "grabbed")
    signal.pause()  # The grab lasts as long as this connection does.


def locks(display):
    root = X11.XDefaultRootWindow(display)
    window, child = ctypes.c_ulong(), ctypes.c_ulong()
    coords = [ctypes.c_int() for _ in range(4)]
    mask = ctypes.c_uint()
    X11.XQueryPointer(display, root, ctypes.byref(window), ctypes.byref(child),
                      *[ctypes.byref(c) for c in coords], ctypes.byref(mask))
    caps = int(bool(mask.value & MODIFIERS["lock"]))
    num = int(bool(mask.value & MODIFIERS["mod2"]))
    say(f"locks caps={caps} num={num}")


def main(argv):
    display = X11.XOpenDisplay(None)
    if not display:
        say("no display")
        return 1
    if argv[0] == "grab":
        grab(display, argv[1], argv[2:])
    elif argv[0] == "repeat":
        X11.XkbSetAutoRepeatRate(display, XKB_USE_CORE_KBD, int(argv[1]), int(argv[2]))
        X11.XSync(display, 0)
        say("repeat set")
    elif argv[0] == "locks":
        locks(display)
    else:
        say(f"unknown mode {argv[0]}")
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
