// Copyright Tolvaro. The X11 key-grab listener of the global shortcut service.
#include "platform/shortcuts/x11_listener.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <glib.h>

#include "platform/shortcuts/keys.h"

// Xlib last: its macros (None, Bool, Status, KeyPress) would shadow names in the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/keysym.h>

namespace platform::shortcuts {
namespace {

// The error code of the last X error on the listener's connection. Only the listener thread
// makes requests on that connection, so the error hook below runs on that thread too.
thread_local int t_last_x_error = 0;

// Takes every error of the listener's own connection before Xlib's process-wide error handler
// sees it. That handler belongs to whoever set it last (the toolkit, typically) and may treat an
// error on an unknown connection as fatal or drop it; a refused grab must reach us instead.
Bool record_x_error(Display*, XErrorEvent* error, xError*) {
  t_last_x_error = error->error_code;
  return False;  // handled: no further error handler is called
}

struct Grab {
  Chord chord;
  KeyCode keycode = 0;
  unsigned mask = 0;
};

struct Request {
  enum class Op { Register, Unregister } op;
  Chord chord;
  std::promise<Result<void>> done;
};

// The modifier masks of this server's keymap; the usual assignment when a key is not mapped.
struct ModifierMasks {
  unsigned alt = Mod1Mask;
  unsigned super = Mod4Mask;
  unsigned num_lock = Mod2Mask;
};

unsigned mask_of_keysym(Display* dpy, const XModifierKeymap* map, KeySym sym) {
  const KeyCode code = XKeysymToKeycode(dpy, sym);
  if (code == 0) return 0;
  for (int mod = 0; mod < 8; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (map->modifiermap[mod * map->max_keypermod + k] == code) return 1u << mod;
    }
  }
  return 0;
}

ModifierMasks read_modifier_masks(Display* dpy) {
  ModifierMasks masks;
  XModifierKeymap* map = XGetModifierMapping(dpy);
  if (map == nullptr) return masks;
  if (unsigned m = mask_of_keysym(dpy, map, XK_Alt_L)) masks.alt = m;
  if (unsigned m = mask_of_keysym(dpy, map, XK_Super_L)) masks.super = m;
  if (unsigned m = mask_of_keysym(dpy, map, XK_Num_Lock)) masks.num_lock = m;
  XFreeModifiermap(map);
  return masks;
}

std::string x_error_text(int code, const std::string& name) {
  if (code == BadAccess) {
    return "cannot register global hotkey " + name +
           ": another program holds it (the X server answered BadAccess)";
  }
  return "cannot register global hotkey " + name + ": the X server refused the grab (error " +
         std::to_string(code) + ")";
}

}  // namespace

struct X11Shortcuts::Impl {
  Handler handler;
  Display* dpy = nullptr;
  Window root = 0;
  ModifierMasks masks;
  bool detectable_repeat = false;
  std::string unavailable;  // why there is no connection

  mutable std::mutex mutex;  // the table of grabs, the pressed keys and the request queue
  // Written to wake the listener from its sleep on the X connection: a request, or the stop.
  int wake_fd = -1;
  std::vector<Grab> grabs;
  std::map<KeyCode, Chord> pressed;
  std::deque<Request*> requests;
  bool stopping = false;
  bool dead = false;     // the server closed the connection; nothing more can be asked of it
  bool started = false;  // a listener thread was started; set once by the constructor
  std::thread thread;

  void open(std::optional<std::string> display);
  void run();
  void sleep_until_input(std::unique_lock<std::mutex>& lock);
  bool server_gone() const;
  void wake();
  void stop();
  Result<void> submit(Request::Op op, const Chord& chord);
  bool serve_requests();
  bool drain_events();
  Result<void> grab(const Chord& chord);
  Result<void> ungrab(const Chord& chord);
  void set_grab(KeyCode keycode, unsigned mask, bool on);
  void on_key(const XKeyEvent& key, bool press);
  bool is_repeat_release(const XKeyEvent& key);
  void report(const Chord& chord, KeyState state);
  unsigned chord_mask(Modifiers modifiers) const;
  unsigned relevant_mask() const;
};

void X11Shortcuts::Impl::open(std::optional<std::string> display) {
  if (!display) {
    const char* env = std::getenv("DISPLAY");
    if (env == nullptr || *env == '\0') {
      unavailable = "global hotkeys need an X server: cannot open display (DISPLAY is not set)";
      return;
    }
    display = env;
  }
  dpy = XOpenDisplay(display->c_str());
  if (dpy == nullptr) {
    unavailable = "global hotkeys need an X server: cannot open display \"" + *display + "\"";
    return;
  }
  // Core errors only: extensions install their own converters for the codes above.
  for (int code = 1; code < FirstExtensionError; ++code) {
    XESetWireToError(dpy, code, record_x_error);
  }
  root = DefaultRootWindow(dpy);
  masks = read_modifier_masks(dpy);
  Bool supported = False;
  detectable_repeat = XkbSetDetectableAutoRepeat(dpy, True, &supported) && supported;
}

unsigned X11Shortcuts::Impl::chord_mask(Modifiers modifiers) const {
  unsigned mask = 0;
  if (modifiers.has(Modifier::Shift)) mask |= ShiftMask;
  if (modifiers.has(Modifier::Control)) mask |= ControlMask;
  if (modifiers.has(Modifier::Alt)) mask |= masks.alt;
  if (modifiers.has(Modifier::Super)) mask |= masks.super;
  return mask;
}

unsigned X11Shortcuts::Impl::relevant_mask() const {
  return ShiftMask | ControlMask | masks.alt | masks.super;
}

void X11Shortcuts::Impl::set_grab(KeyCode keycode, unsigned mask, bool on) {
  const unsigned locks[] = {0u, LockMask, masks.num_lock, LockMask | masks.num_lock};
  for (unsigned lock : locks) {
    if (on) {
      XGrabKey(dpy, keycode, mask | lock, root, False, GrabModeAsync, GrabModeAsync);
    } else {
      XUngrabKey(dpy, keycode, mask | lock, root);
    }
  }
}

Result<void> X11Shortcuts::Impl::grab(const Chord& chord) {
  const std::string name = chord_name(chord);
  const std::optional<unsigned long> keysym = keysym_for_code(chord.code);
  if (!keysym) return make_error("cannot register global hotkey " + name + ": unknown key code");
  const KeyCode keycode = XKeysymToKeycode(dpy, *keysym);
  if (keycode == 0) {
    return make_error("cannot register global hotkey " + name + ": no key of this keyboard");
  }
  const unsigned mask = chord_mask(chord.modifiers);
  for (const Grab& g : grabs) {
    if (g.chord == chord) return make_error("global hotkey " + name + " is already registered");
    if (g.keycode == keycode && g.mask == mask) {
      return make_error("cannot register global hotkey " + name + ": the same key as " +
                        chord_name(g.chord));
    }
  }
  t_last_x_error = 0;
  set_grab(keycode, mask, true);
  XSync(dpy, False);
  if (const int error = t_last_x_error; error != 0) {
    set_grab(keycode, mask, false);  // release the variants that were taken
    XSync(dpy, False);
    t_last_x_error = 0;
    return make_error(x_error_text(error, name));
  }
  grabs.push_back(Grab{chord, keycode, mask});
  return {};
}

Result<void> X11Shortcuts::Impl::ungrab(const Chord& chord) {
  for (auto it = grabs.begin(); it != grabs.end(); ++it) {
    if (it->chord != chord) continue;
    set_grab(it->keycode, it->mask, false);
    XSync(dpy, False);
    t_last_x_error = 0;
    pressed.erase(it->keycode);
    grabs.erase(it);
    return {};
  }
  return make_error("global hotkey " + chord_name(chord) + " is not registered");
}

bool X11Shortcuts::Impl::serve_requests() {
  if (requests.empty()) return false;
  while (!requests.empty()) {
    Request* request = requests.front();
    requests.pop_front();
    request->done.set_value(request->op == Request::Op::Register ? grab(request->chord)
                                                                 : ungrab(request->chord));
  }
  return true;
}

void X11Shortcuts::Impl::report(const Chord& chord, KeyState state) {
  try {
    handler(chord, state);
  } catch (...) {
    // A failing handler must not end the listener: the next key event is still served.
  }
}

// Without detectable auto-repeat the server sends a release and a press with the same time
// stamp for every repeat; such a release is dropped together with its press.
bool X11Shortcuts::Impl::is_repeat_release(const XKeyEvent& key) {
  if (detectable_repeat || XEventsQueued(dpy, QueuedAfterReading) == 0) return false;
  XEvent next;
  XPeekEvent(dpy, &next);
  if (next.type != KeyPress || next.xkey.keycode != key.keycode || next.xkey.time != key.time) {
    return false;
  }
  XNextEvent(dpy, &next);
  return true;
}

void X11Shortcuts::Impl::on_key(const XKeyEvent& key, bool press) {
  const KeyCode keycode = static_cast<KeyCode>(key.keycode);
  if (!press) {
    if (is_repeat_release(key)) return;
    // Matched by key alone: the modifiers may have been let go first.
    auto it = pressed.find(keycode);
    if (it == pressed.end()) return;
    const Chord chord = std::move(it->second);
    pressed.erase(it);
    report(chord, KeyState::Released);
    return;
  }
  if (pressed.count(keycode) != 0) return;  // auto-repeat of a key that is down
  const unsigned mods = key.state & relevant_mask();
  for (const Grab& g : grabs) {
    if (g.keycode == keycode && g.mask == mods) {
      pressed.emplace(keycode, g.chord);
      report(g.chord, KeyState::Pressed);
      return;
    }
  }
}

bool X11Shortcuts::Impl::drain_events() {
  bool any = false;
  while (XPending(dpy) > 0) {
    XEvent event;
    XNextEvent(dpy, &event);
    any = true;
    if (event.type == KeyPress || event.type == KeyRelease) {
      on_key(event.xkey, event.type == KeyPress);
    } else if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
    }
  }
  return any;
}

// Waits, without the lock, until the X connection has something to read or someone writes the
// wake-up descriptor. No timer: an idle listener does not wake at all.
void X11Shortcuts::Impl::sleep_until_input(std::unique_lock<std::mutex>& lock) {
  XFlush(dpy);
  if (XEventsQueued(dpy, QueuedAlready) > 0 || !requests.empty() || stopping) return;
  lock.unlock();
  pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake_fd, POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
  }
  if ((fds[1].revents & POLLIN) != 0) {
    std::uint64_t count = 0;
    (void)!::read(wake_fd, &count, sizeof count);
  }
  lock.lock();
}

// Whether the X server has closed the connection. Xlib would report that through the process's
// I/O error handler, which the toolkit sets to end the whole process; a listener whose server
// goes while it waits ends by itself instead and leaves the connection alone. (A server that goes
// in the middle of a read still reaches that handler: Xlib leaves no way around it.)
bool X11Shortcuts::Impl::server_gone() const {
  char byte;
  const ssize_t n = ::recv(ConnectionNumber(dpy), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void X11Shortcuts::Impl::run() {
  pthread_setname_np(pthread_self(), "global-hotkeys");
  std::unique_lock lock(mutex);
  bool gone = false;
  while (!stopping) {
    serve_requests();
    if (server_gone()) {
      gone = true;
      break;
    }
    drain_events();
    sleep_until_input(lock);
  }
  for (Request* request : requests) {
    request->done.set_value(make_error("the global hotkey listener has stopped"));
  }
  requests.clear();
  if (gone) {
    g_log("platform-shortcuts", G_LOG_LEVEL_WARNING,
          "the X server closed the connection: global hotkeys no longer work");
    grabs.clear();
    dead = true;
    return;  // the Display is left as it is: any request on it would end the process
  }
  for (const Grab& g : grabs) set_grab(g.keycode, g.mask, false);
  grabs.clear();
  XCloseDisplay(dpy);
  dpy = nullptr;
}

void X11Shortcuts::Impl::wake() {
  const std::uint64_t one = 1;
  (void)!::write(wake_fd, &one, sizeof one);
}

void X11Shortcuts::Impl::stop() {
  if (!thread.joinable()) return;
  // From the handler the table is locked already, and the thread cannot wait for itself: it
  // ends by itself once the handler has returned.
  const bool on_listener = std::this_thread::get_id() == thread.get_id();
  if (!on_listener) {
    std::lock_guard lock(mutex);
    stopping = true;
  } else {
    stopping = true;
    return;
  }
  wake();
  thread.join();
}

Result<void> X11Shortcuts::Impl::submit(Request::Op op, const Chord& chord) {
  if (!started) return make_error(unavailable);
  if (std::this_thread::get_id() == thread.get_id()) {
    return make_error("global hotkeys cannot be changed from the hotkey handler");
  }
  Request request{op, chord, {}};
  std::future<Result<void>> answer = request.done.get_future();
  {
    std::lock_guard lock(mutex);
    if (stopping || dead) return make_error("the global hotkey listener has stopped");
    requests.push_back(&request);
  }
  wake();
  return answer.get();
}

X11Shortcuts::X11Shortcuts(Handler handler, std::optional<std::string> display)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->open(std::move(display));
  if (impl_->dpy == nullptr) return;
  impl_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl_->wake_fd < 0) {
    impl_->unavailable =
        "global hotkeys cannot start their listener: " + std::string(g_strerror(errno));
    XCloseDisplay(impl_->dpy);
    impl_->dpy = nullptr;
    return;
  }
  impl_->started = true;
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

X11Shortcuts::~X11Shortcuts() {
  stop();
}

void X11Shortcuts::stop() {
  impl_->stop();
  if (impl_->thread.joinable() || impl_->wake_fd < 0) return;  // still ending (from the handler)
  ::close(impl_->wake_fd);
  impl_->wake_fd = -1;
}

Result<void> X11Shortcuts::register_chord(const Chord& chord) {
  return impl_->submit(Request::Op::Register, chord);
}

Result<void> X11Shortcuts::unregister_chord(const Chord& chord) {
  return impl_->submit(Request::Op::Unregister, chord);
}

bool X11Shortcuts::is_registered(const Chord& chord) const {
  std::lock_guard lock(impl_->mutex);
  for (const Grab& g : impl_->grabs) {
    if (g.chord == chord) return true;
  }
  return false;
}

bool X11Shortcuts::connected() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->started && !impl_->stopping && !impl_->dead;
}

}  // namespace platform::shortcuts
