// Copyright Tolvaro. Another X client for tests (kept apart: Xlib's macros clash with gtest).
#include "x_client.h"

#include <X11/Xlib.h>

namespace live {

GrabbingClient::GrabbingClient(const std::string& display, const char* keysym_name) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (dpy == nullptr) return;
  const KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(keysym_name));
  XGrabKey(dpy, code, ControlMask | ShiftMask, DefaultRootWindow(dpy), False, GrabModeAsync,
           GrabModeAsync);
  XSync(dpy, False);
  dpy_ = dpy;
}

GrabbingClient::~GrabbingClient() {
  close();
}

bool GrabbingClient::ok() const {
  return dpy_ != nullptr;
}

void GrabbingClient::close() {
  if (dpy_ != nullptr) XCloseDisplay(static_cast<Display*>(dpy_));
  dpy_ = nullptr;
}

}  // namespace live
