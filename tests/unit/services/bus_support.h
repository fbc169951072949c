// Copyright Tolvaro. A private session bus and python3-dbusmock services for the service tests.
#pragma once

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/gobject_ptr.h"

extern char** environ;

namespace test_support {

// A child process, ended with SIGTERM (then reaped) when the object goes. `env` entries
// ("NAME=value") are added to this process's environment for the child only; with
// `stdout_pipe` the child's standard output can be read with read_line(). Its other output
// goes to /dev/null, so the test log stays readable.
class Child {
 public:
  Child(std::vector<std::string> argv, std::vector<std::string> env = {},
        bool stdout_pipe = false) {
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) envs.emplace_back(*e);
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2] = {-1, -1};
    if (stdout_pipe && ::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 2);
      if (!stdout_pipe) ::dup2(devnull, 1);
      if (stdout_pipe) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
      }
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    if (stdout_pipe) {
      ::close(fds[1]);
      out_ = fds[0];
    }
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // One line of the child's standard output, without its line feed.
  std::string read_line() {
    std::string line;
    char c;
    while (out_ >= 0 && ::read(out_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// A private connection to the bus at `address` (nullptr when it cannot be made).
inline platform::GObjectPtr<GDBusConnection> connect(const std::string& address) {
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  return platform::GObjectPtr<GDBusConnection>::adopt(
      g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr));
}

// Calls a method and gives back its reply (nullptr on an error reply).
inline platform::GVariantPtr call(GDBusConnection* bus, const char* name, const char* path,
                                  const char* interface, const char* method, GVariant* args) {
  return platform::GVariantPtr(g_dbus_connection_call_sync(bus, name, path, interface, method, args,
                                                           nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                                           nullptr, nullptr));
}

// A dbus-daemon of its own for the test.
class PrivateBus {
 public:
  PrivateBus()
      : daemon_({"/usr/bin/dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf", "--nofork",
                 "--print-address"},
                {}, true) {
    address_ = daemon_.read_line();
  }
  const std::string& address() const { return address_; }
  bool ok() const { return !address_.empty(); }

  // Waits until `name` has an owner on the bus (up to five seconds).
  bool wait_for_name(const std::string& name) const {
    auto bus = connect(address_);
    if (!bus) return false;
    for (int i = 0; i < 250; ++i) {
      auto reply = call(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name.c_str()));
      gboolean has = FALSE;
      if (reply) g_variant_get(reply.get(), "(b)", &has);
      if (has) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  Child daemon_;
  std::string address_;
};

// python3-dbusmock on the private bus: a template, or a bare object (name, path, interface).
inline std::unique_ptr<Child> start_mock(const PrivateBus& bus, std::vector<std::string> args) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-m", "dbusmock", "--session"};
  argv.insert(argv.end(), args.begin(), args.end());
  return std::make_unique<Child>(
      argv, std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
}

}  // namespace test_support
