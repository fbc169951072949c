// Copyright Tolvaro. The global shortcut listener against a private Xvfb, keys sent by xdotool.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include "live_env.h"
#include "platform/shortcuts/x11_listener.h"
#include "x_client.h"

namespace sc = platform::shortcuts;

namespace {

// Runs an `X11Shortcuts` listener against a private X server and checks which presses and releases
// it reports. `SetUp` hands the listener a callback that appends to `reports_` under `mutex_` and
// wakes `take`, which empties the list again. A test therefore registers chords first, then sends
// keys through the `xdotool` program, then compares what `take` returns. Since `take` clears the
// list, each comparison covers just the keys sent since the one before.
struct Report {
  std::string chord;
  sc::KeyState state;
  bool operator==(const Report&) const = default;
};

// GoogleTest finds this overload through the namespace of `Report`, so it must stay beside the
// struct; failed comparisons then print text such as "Alt+Digit1 pressed".
void PrintTo(const Report& r, std::ostream* os) {
  *os << r.chord << (r.state == sc::KeyState::Pressed ? " pressed" : " released");
}

Report pressed(const char* chord) {
  return {chord, sc::KeyState::Pressed};
}
Report released(const char* chord) {
  return {chord, sc::KeyState::Released};
}

// The voluntary context switches of this process's thread named `name`: each is one wake-up.
std::optional<long> wake_ups_of_thread(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string found;
    if (!std::getline(comm, found) || found != name) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    }
  }
  return std::nullopt;
}

class ShortcutsLive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb_.start() || !live::on_path("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    shortcuts_ = std::make_unique<sc::X11Shortcuts>(
        [this](const sc::Chord& chord, sc::KeyState state) {
          // The callback shares `reports_` with the waiting test body, so the list is touched
          // under the lock and the waiter is notified after each addition.
          std::lock_guard lock(mutex_);
          reports_.push_back({sc::chord_name(chord), state});
          changed_.notify_all();
        },
        xvfb_.display());
    ASSERT_TRUE(shortcuts_->connected());
  }

  void register_ok(const char* text) {
    auto r = shortcuts_->register_chord(*sc::parse_chord(text));
    // A fatal assertion leaves just this helper; the calling test goes on with its next line.
    ASSERT_TRUE(r.ok()) << text << ": " << r.message();
  }

  static void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_TRUE(live::run(args));
  }

  // The reports that arrive until `count` are there (or two seconds pass), plus any that
  // follow within a further 300 ms: a surplus report must show up as a failure.
  std::vector<Report> take(size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before any waiting, so reports that came in before the call count
    // too. With `take(0)` it holds at once and just the 300 ms pause remains, which is how the
    // tests check for silence.
    changed_.wait_for(lock, std::chrono::seconds(2), [&] { return reports_.size() >= count; });
    // The lock is let go during the pause, or the callback could not add the surplus reports that
    // the pause is there to catch.
    lock.unlock();
    live::sleep_ms(300);
    lock.lock();
    return std::exchange(reports_, {});
  }

  // Declared ahead of `shortcuts_`, so the listener is destroyed while its X server still exists.
  live::Xvfb xvfb_;
  std::unique_ptr<sc::X11Shortcuts> shortcuts_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Report> reports_;
};

TEST_F(ShortcutsLive, OnePressAndOneReleasePerKeystroke) {
  register_ok("Control+Shift+KeyK");
  register_ok("Alt+Digit1");
  register_ok("Super+F5");
  xdotool({"key", "ctrl+shift+k"});
  EXPECT_EQ(take(2), (std::vector{pressed("Control+Shift+KeyK"), released("Control+Shift+KeyK")}));
  xdotool({"key", "alt+1"});
  EXPECT_EQ(take(2), (std::vector{pressed("Alt+Digit1"), released("Alt+Digit1")}));
  xdotool({"key", "super+F5"});
  EXPECT_EQ(take(2), (std::vector{pressed("Super+F5"), released("Super+F5")}));
  // Three full strokes, not one long hold: each gives a press and a release, hence six reports in
  // strict alternation.
  xdotool({"key", "--repeat", "3", "--delay", "50", "ctrl+shift+k"});
  const auto k = pressed("Control+Shift+KeyK"), up = released("Control+Shift+KeyK");
  EXPECT_EQ(take(6), (std::vector{k, up, k, up, k, up}));
}

TEST_F(ShortcutsLive, CapsLockAndNumLockDoNotChangeTheMatch) {
  register_ok("Control+Shift+KeyK");
  const std::vector<std::vector<std::string>> locks = {
      {"Caps_Lock"}, {"Num_Lock"}, {"Caps_Lock", "Num_Lock"}};
  for (const auto& lock : locks) {
    for (const auto& key : lock) xdotool({"key", key});
    xdotool({"key", "ctrl+shift+k"});
    EXPECT_EQ(take(2), (std::vector{pressed("Control+Shift+KeyK"), released("Control+Shift+KeyK")}))
        << lock.size();
    // Lock keys toggle, so a second stroke switches them off again and the next round starts from
    // the same state.
    for (const auto& key : lock) xdotool({"key", key});
  }
}

TEST_F(ShortcutsLive, OtherModifierSetsAreNotTheChord) {
  register_ok("Control+Shift+KeyK");
  for (const char* keys :
       {"ctrl+alt+shift+k", "ctrl+shift+super+k", "ctrl+k", "shift+k", "k", "ctrl+shift+j"}) {
    xdotool({"key", keys});
    EXPECT_EQ(take(0), std::vector<Report>{}) << keys;
  }
}

TEST_F(ShortcutsLive, HeldKeyReportsOnePress) {
  register_ok("Control+Shift+KeyK");
  xdotool({"keydown", "ctrl+shift+k"});
  live::sleep_ms(1500);  // well past the server's auto-repeat delay
  // Had auto-repeat been reported as further presses, they would be in the list by now and the
  // comparison with a single press would fail.
  EXPECT_EQ(take(1), std::vector{pressed("Control+Shift+KeyK")});
  // Letting go of the modifiers first: the release still belongs to the chord.
  xdotool({"keyup", "ctrl"});
  xdotool({"keyup", "shift"});
  live::sleep_ms(300);
  xdotool({"keyup", "k"});
  // Three keys went up, yet one release is expected for the chord as a whole.
  EXPECT_EQ(take(1), std::vector{released("Control+Shift+KeyK")});
  // A fresh stroke shows that the early release of the modifiers left the chord neither stuck as
  // held nor dead.
  xdotool({"key", "ctrl+shift+k"});
  EXPECT_EQ(take(2), (std::vector{pressed("Control+Shift+KeyK"), released("Control+Shift+KeyK")}));
}

TEST_F(ShortcutsLive, ChordHeldByAnotherClientFailsToRegister) {
  // The constructor syncs with the server after asking for the grab, so the grab is settled before
  // our own attempt below.
  live::GrabbingClient other(xvfb_.display(), "n");
  ASSERT_TRUE(other.ok());

  auto r = shortcuts_->register_chord(*sc::parse_chord("Control+Shift+KeyN"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(),
            "cannot register global hotkey Control+Shift+KeyN: another program holds it (the X "
            "server answered BadAccess)");
  EXPECT_FALSE(shortcuts_->is_registered(*sc::parse_chord("Control+Shift+KeyN")));
  // One refused chord must not spoil the connection for the chords registered after it.
  register_ok("Control+Shift+KeyK");
  register_ok("Control+Shift+KeyM");

  // Once the other client lets go, the chord can be had; the failed attempt left no grab of
  // ours half-taken that would now be in the way.
  other.close();
  register_ok("Control+Shift+KeyN");
  xdotool({"key", "ctrl+shift+n"});
  EXPECT_EQ(take(2), (std::vector{pressed("Control+Shift+KeyN"), released("Control+Shift+KeyN")}));
}

TEST_F(ShortcutsLive, UnregisterAndRegisterAgain) {
  const sc::Chord k = *sc::parse_chord("Control+Shift+KeyK");
  register_ok("Control+Shift+KeyK");
  // The duplicate is refused and the first registration stays in force, as the check after the
  // messages confirms.
  auto again = shortcuts_->register_chord(k);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.message(), "global hotkey Control+Shift+KeyK is already registered");
  EXPECT_TRUE(shortcuts_->is_registered(k));

  ASSERT_TRUE(shortcuts_->unregister_chord(k).ok());
  EXPECT_FALSE(shortcuts_->is_registered(k));
  xdotool({"key", "ctrl+shift+k"});
  // The keys still reach the server, but with the chord given up no report may arrive.
  EXPECT_EQ(take(0), std::vector<Report>{});
  auto twice = shortcuts_->unregister_chord(k);
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.message(), "global hotkey Control+Shift+KeyK is not registered");

  register_ok("Control+Shift+KeyK");
  xdotool({"key", "ctrl+shift+k"});
  EXPECT_EQ(take(2), (std::vector{pressed("Control+Shift+KeyK"), released("Control+Shift+KeyK")}));
}

// The listener sleeps on its X connection and a wake-up descriptor: idle, it does not wake at
// all, and a key or a request still reaches it at once.
TEST_F(ShortcutsLive, IdleListenerDoesNotWakeUp) {
  register_ok("Control+Shift+KeyK");
  const auto before = wake_ups_of_thread("global-hotkeys");
  ASSERT_TRUE(before) << "no thread named global-hotkeys";
  live::sleep_ms(1000);
  const auto after = wake_ups_of_thread("global-hotkeys");
  ASSERT_TRUE(after);
  EXPECT_LE(*after - *before, 2) << "wake-ups of the idle listener in one second";
  xdotool({"key", "ctrl+shift+k"});
  EXPECT_EQ(take(2), (std::vector{pressed("Control+Shift+KeyK"), released("Control+Shift+KeyK")}));
  register_ok("Control+Shift+KeyM");
}

TEST_F(ShortcutsLive, StopReleasesTheGrabsAndRefusesLaterRequests) {
  register_ok("Control+Shift+KeyN");
  shortcuts_->stop();
  EXPECT_FALSE(shortcuts_->connected());
  EXPECT_FALSE(wake_ups_of_thread("global-hotkeys")) << "the listener thread has ended";
  auto later = shortcuts_->register_chord(*sc::parse_chord("Control+Shift+KeyK"));
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.message(), "the global hotkey listener has stopped");
  // The chord is free again for another program.
  live::GrabbingClient other(xvfb_.display(), "n");
  EXPECT_TRUE(other.ok());
  xdotool({"key", "ctrl+shift+n"});
  EXPECT_EQ(take(0), std::vector<Report>{});
  shortcuts_->stop();  // twice is fine
}

// Whether this process's thread named `name` waits in poll() (x86-64: poll or ppoll).
bool thread_sleeps_in_poll(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string found;
    if (!std::getline(comm, found) || found != name) continue;
    std::ifstream syscall(task.path() / "syscall");
    std::string number;
    syscall >> number;
    return number == "7" || number == "271";
  }
  return false;
}

// An X server that goes away while the listener waits ends the listener, not the process: Xlib
// would hand the lost connection to the process's I/O error handler, which ends the process.
TEST_F(ShortcutsLive, ServerGoneEndsTheListenerOnly) {
  register_ok("Control+Shift+KeyK");
  for (int i = 0; i < 500 && !thread_sleeps_in_poll("global-hotkeys"); ++i) live::sleep_ms(10);
  ASSERT_TRUE(thread_sleeps_in_poll("global-hotkeys"));
  xvfb_.stop();
  for (int i = 0; i < 500 && shortcuts_->connected(); ++i) live::sleep_ms(10);
  EXPECT_FALSE(shortcuts_->connected());
  auto later = shortcuts_->register_chord(*sc::parse_chord("Control+Shift+KeyM"));
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.message(), "the global hotkey listener has stopped");
  EXPECT_FALSE(shortcuts_->is_registered(*sc::parse_chord("Control+Shift+KeyK")));
  shortcuts_.reset();
}

}  // namespace
