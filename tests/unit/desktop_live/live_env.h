// Copyright Tolvaro. Private desktop pieces for tests that need a real X server or bus.
//
// Each test process starts its own Xvfb (and, where asked, its own session bus) and points
// DISPLAY / DBUS_SESSION_BUS_ADDRESS at them, so nothing of the user's desktop is touched.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace live {

inline bool on_path(const char* program) {
  gchar* found = g_find_program_in_path(program);
  const bool ok = found != nullptr;
  g_free(found);
  return ok;
}

// A child process whose standard output (or `out_fd`) is read for one line, then left running.
class Daemon {
 public:
  Daemon() = default;
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  ~Daemon() { stop(); }

  // Starts argv with the write end of a pipe as descriptor `child_fd`; answers the first line
  // the child writes there (without its newline), or nothing after ten seconds.
  std::optional<std::string> start(std::vector<std::string> argv, int child_fd) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], child_fd);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      close(fds[0]);
      return std::nullopt;
    }
    std::optional<std::string> line = read_line(fds[0]);
    close(fds[0]);
    return line;
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  static std::optional<std::string> read_line(int fd) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(fd, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return text;
      text += c;
    }
    return std::nullopt;
  }

  pid_t pid_ = -1;
};

// Xvfb on a free display, chosen by the server itself (-displayfd).
class Xvfb {
 public:
  bool start() {
    if (!on_path("Xvfb")) return false;
    auto number = daemon_.start(
        {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "800x600x24"},
        3);
    if (!number) return false;
    display_ = ":" + *number;
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
  }
  const std::string& display() const { return display_; }
  // Ends the server, as when the X server of a session goes away.
  void stop() { daemon_.stop(); }

 private:
  Daemon daemon_;
  std::string display_;
};

// A private session bus; DBUS_SESSION_BUS_ADDRESS points at it.
class SessionBus {
 public:
  bool start() {
    if (!on_path("dbus-daemon")) return false;
    auto address = daemon_.start({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, 3);
    if (!address) return false;
    address_ = *address;
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    return true;
  }
  const std::string& address() const { return address_; }
  void stop() { daemon_.stop(); }

 private:
  Daemon daemon_;
  std::string address_;
};

// Runs a program with arguments (no shell) and waits; true when it exited with status 0.
inline bool run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  gint status = 0;
  if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                    nullptr, &status, nullptr)) {
    return false;
  }
  return g_spawn_check_wait_status(status, nullptr);
}

inline void sleep_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace live
