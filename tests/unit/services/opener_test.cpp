// Copyright Tolvaro. The opener: launchers started detached with the address, the WSL test,
// and revealing items through the file manager.
#include "platform/opener/launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "bus_support.h"
#include "platform/base/syserror.h"
#include "platform/opener/reveal.h"
#include "support.h"

namespace {

using platform::GObjectPtr;
using platform::os_error_text;
using platform::opener::Command;
using platform::opener::Opener;
using platform::opener::ProbeFiles;
using platform::opener::Revealer;
using platform::opener::WslProbe;
using test_support::TempDir;
using test_support::write_file;

// What a fake launcher saw about itself when it ran.
struct Record {
  // Read back from the record's file name up to its first dot, so a launcher's name must not
  // contain a dot.
  std::string name;
  std::vector<std::string> args;  // after the program name
  // Kept as decimal text, which is how the script prints them; the tests compare them as strings.
  std::string pid, ppid, sid;
  std::vector<std::string> fds;  // targets of descriptors 0, 1, 2
  // Counts descriptors 0 to 2 as well, so "3" means that the standard streams lead to /dev/null
  // and no further descriptor does.
  std::string null_fds;          // how many of its descriptors lead to /dev/null
  std::string cwd;
};

// A bin directory of fake launchers (shell scripts) that write what they saw into a records
// directory: their process ids and session, their standard streams, their working directory,
// and their arguments separated by NUL bytes.
class Launchers {
 public:
  // The record is written before the script exits, so a launcher with a non-zero `exit_code` still
  // leaves one. A `mode` without execute bits, such as 0644, gives a file that is found but cannot
  // be executed.
  void add(const std::string& name, int exit_code = 0, mode_t mode = 0755) {
    // The descriptors are read before the braces, because the redirection there changes descriptor
    // 1. Fields 4 and 6 of /proc/PID/stat are the parent and the session; the program name is
    // field 2, so a name with a space would shift them. The record is written as .tmp and renamed
    // to .rec when complete, so a reader never meets half of one. The process id in the file name
    // keeps several runs of one launcher apart.
    std::string script =
        "#!/bin/sh\n"
        "out=\"" +
        records_.path() + "/" + name +
        ".$$\"\n"
        "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
        "nulls=$(for f in /proc/$$/fd/*; do readlink \"$f\"; done | grep -cx /dev/null)\n"
        "read -r line < /proc/$$/stat\n"
        "{\n"
        "  echo \"$$ $(echo \"$line\" | cut -d' ' -f4,6)\"\n"
        "  echo \"$fds\"\n"
        "  echo \"$nulls\"\n"
        "  pwd\n"
        "  for a in \"$@\"; do printf '%s\\0' \"$a\"; done\n"
        "} > \"$out.tmp\"\n"
        "mv \"$out.tmp\" \"$out.rec\"\n"
        "exit " +
        std::to_string(exit_code) + "\n";
    write_file(bin_ / name, script, mode);
  }
  std::string path() const { return bin_.path(); }

  // The records written so far, after waiting up to `wait` for at least `expected` of them.
  std::vector<Record> records(
      size_t expected, std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) const {
    // The directory is read at least once, even with a zero wait. When time runs out the result
    // may hold fewer records than expected, so callers check the size before they index it.
    auto deadline = std::chrono::steady_clock::now() + wait;
    std::vector<Record> out;
    do {
      out = read_records();
      if (out.size() >= expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return out;
  }

 private:
  std::vector<Record> read_records() const {
    std::vector<Record> out;
    // Directory order is unspecified, so the records do not come back in the order the launchers
    // ran.
    for (const auto& file : std::filesystem::directory_iterator(records_.path())) {
      std::string file_name = file.path().filename();
      if (!file_name.ends_with(".rec")) continue;
      std::string text = test_support::read_file(file.path()).value_or("");
      Record r;
      // "xdg-open.4242.rec" gives "xdg-open".
      r.name = file_name.substr(0, file_name.find('.'));
      std::istringstream in(text);
      in >> r.pid >> r.ppid >> r.sid;
      // The extraction above stops in front of the newline. Without this skip the first getline
      // would return an empty line and every later field would move down by one.
      in.ignore(1);
      for (int i = 0; i < 3; ++i) {
        std::string fd;
        std::getline(in, fd);
        r.fds.push_back(fd);
      }
      std::getline(in, r.null_fds);
      std::getline(in, r.cwd);
      // NUL as separator keeps spaces, newlines and empty arguments intact. The NUL after the last
      // argument adds no empty entry, because getline fails when nothing is left to read.
      std::string arg;
      while (std::getline(in, arg, '\0')) r.args.push_back(arg);
      out.push_back(r);
    }
    return out;
  }

  TempDir bin_;
  TempDir records_;
};

// Probe files that say "no WSL", so the tests behave the same on any machine.
ProbeFiles plain_linux(const TempDir& dir) {
  // The files are written again on each call, with the same contents. The dockerenv and cgroup
  // paths returned below are never created, so the probe also has to cope with missing files.
  write_file(dir / "osrelease", "6.1.0-18-amd64\n");
  write_file(dir / "version", "Linux version 6.1.0-18-amd64 (debian-kernel@lists.debian.org)\n");
  return {dir / "osrelease", dir / "version", dir / "dockerenv", dir / "cgroup"};
}

// GoogleTest builds a new fixture for each test, so the launchers and records of one test are not
// seen by another.
class OpenerTest : public ::testing::Test {
 protected:
  // The launchers' directory is given as the search path, so a browser opener installed on the
  // machine does not take part.
  Opener opener() const { return Opener(plain_linux(probe_dir_), launchers_.path()); }
  TempDir probe_dir_;
  Launchers launchers_;
};

TEST_F(OpenerTest, XdgOpenGetsTheAddressAsItsOneArgumentDetached) {
  // A descriptor of ours without close-on-exec must not reach the program.
  int leaked = ::open("/dev/null", O_RDONLY);
  launchers_.add("xdg-open");
  launchers_.add("gio");
  // The space, quotes, dollar sign and backquotes would be changed or run if a shell parsed the
  // address; it must arrive byte for byte.
  const std::string url = "https://example.com/a b?q=\"x\"&y=$HOME;`id`";
  ASSERT_TRUE(opener().open(url, std::nullopt).ok());
  auto records = launchers_.records(1);
  ASSERT_EQ(records.size(), 1u);
  const auto& r = records[0];
  EXPECT_EQ(r.name, "xdg-open");
  EXPECT_EQ(r.args, std::vector<std::string>{url});
  // A process whose session id equals its own process id is a session leader.
  EXPECT_EQ(r.sid, r.pid) << "the launcher leads a session of its own";
  EXPECT_NE(r.ppid, std::to_string(::getpid())) << "the launcher is no child of ours";
  EXPECT_EQ(r.fds, (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
  // The standard streams make three; the descriptor opened at the top would make it four.
  EXPECT_EQ(r.null_fds, "3") << "our own /dev/null descriptor leaked into the program";
  EXPECT_EQ(r.cwd, std::filesystem::current_path().string());
  ::close(leaked);
}

TEST_F(OpenerTest, LaunchersAreTriedInOrderAndTheFirstThatStartsWins) {
  struct Case {
    std::vector<std::string> installed;
    std::string started;
    std::vector<std::string> args;
  };
  const std::string url = "https://example.com/";
  // Each case leaves out the launchers that come earlier in the order. In the first, xdg-open is
  // missing, so gio wins over gnome-open, and it alone takes the extra word "open" before the
  // address.
  const Case cases[] = {
      {{"gio", "gnome-open"}, "gio", {"open", url}},
      {{"gnome-open", "kde-open"}, "gnome-open", {url}},
      {{"kde-open"}, "kde-open", {url}},
  };
  for (const auto& c : cases) {
    // A new set for each case, so that neither scripts nor records carry over from the one before.
    Launchers launchers;
    for (const auto& name : c.installed) launchers.add(name);
    ASSERT_TRUE(Opener(plain_linux(probe_dir_), launchers.path()).open(url, std::nullopt).ok());
    auto records = launchers.records(1);
    ASSERT_EQ(records.size(), 1u) << c.started;
    EXPECT_EQ(records[0].name, c.started);
    EXPECT_EQ(records[0].args, c.args);
  }
}

TEST_F(OpenerTest, ALauncherThatFailsAfterStartingStillCountsAsOpened) {
  launchers_.add("xdg-open", /*exit_code=*/1);
  // Success means that the program was started; its exit code 1 does not reach the caller.
  EXPECT_TRUE(opener().open("http://", std::nullopt).ok());
  EXPECT_EQ(launchers_.records(1).size(), 1u);
}

TEST_F(OpenerTest, FailuresGiveTheLastAttemptsSystemError) {
  // Nothing is installed yet, so every attempt ends in ENOENT.
  auto none = opener().open("https://example.com/", std::nullopt);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.message(), os_error_text(ENOENT));
  EXPECT_TRUE(none.message().ends_with("(os error 2)"));

  // A launcher that cannot be executed early in the list is not what is reported...
  launchers_.add("xdg-open", 0, 0644);
  // xdg-open gives EACCES, but the launchers after it are missing, so the last attempt ends in
  // ENOENT.
  EXPECT_EQ(opener().open("https://example.com/", std::nullopt).message(), os_error_text(ENOENT));
  // ...but the last one's error is.
  launchers_.add("kde-open", 0, 0644);
  // kde-open is the last one tried, so its EACCES replaces the ENOENT of the missing launchers
  // before it.
  EXPECT_EQ(opener().open("https://example.com/", std::nullopt).message(), os_error_text(EACCES));
}

TEST_F(OpenerTest, NulByteAndOverlongAddressesStartNothing) {
  for (const char* name : {"xdg-open", "gio", "gnome-open", "kde-open"}) launchers_.add(name);
  auto nul = opener().open(std::string("https://a\0b", 11), std::nullopt);
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.message(), "nul byte found in provided data");

  // Linux takes at most 128 KiB for one argument.
  auto long_url =
      opener().open("https://example.com/" + std::string(256 * 1024, 'a'), std::nullopt);
  ASSERT_FALSE(long_url.ok());
  // All four launchers are installed and executable, so the error comes from the argument's size,
  // not from a missing program.
  EXPECT_EQ(long_url.message(), os_error_text(E2BIG));
  // Covers both attempts above. Nothing is expected to appear, so this call waits the full 300 ms.
  EXPECT_TRUE(launchers_.records(1, std::chrono::milliseconds(300)).empty());
}

TEST_F(OpenerTest, ANamedProgramIsUsedInsteadOfTheLaunchers) {
  launchers_.add("xdg-open");
  launchers_.add("my-browser");
  ASSERT_TRUE(opener().open("https://example.com/", "my-browser").ok());
  auto records = launchers_.records(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, "my-browser");
  EXPECT_EQ(records[0].args, std::vector<std::string>{"https://example.com/"});
  // xdg-open is installed here, yet the error is returned: a named program that is missing does
  // not fall back to the launchers.
  EXPECT_EQ(opener().open("https://example.com/", "missing").message(), os_error_text(ENOENT));
}

struct WslCase {
  const char* what;
  // nullopt leaves the file out altogether, which differs from an empty text.
  std::optional<std::string> osrelease, version, cgroup;
  bool dockerenv;
  bool wsl;
};

TEST(WslProbe, KernelTextsAndDockerDecide) {
  const std::string ms = "5.15.90.1-microsoft-standard-WSL2\n";
  // Either kernel text is enough, in upper or lower case, and a sign of Docker overrides both. The
  // last character of a text is dropped before the search: "5.15-microsoft" without a newline
  // becomes "5.15-microsof" and does not match, while the other rows lose just their newline.
  const WslCase cases[] = {
      {"plain kernel", "6.1.0-18-amd64\n", "Linux version 6.1.0", "0::/\n", false, false},
      {"WSL kernel", ms, std::nullopt, "0::/\n", false, true},
      {"upper case", "4.4.0-19041-Microsoft\n", std::nullopt, std::nullopt, false, true},
      {"version only", "4.4.0\n", "Linux version 4.4.0 (Microsoft@Microsoft.com)", "", false, true},
      {"last character dropped", "5.15-microsoft", std::nullopt, std::nullopt, false, false},
      {"nothing readable", std::nullopt, std::nullopt, std::nullopt, false, false},
      {"dockerenv", ms, std::nullopt, "0::/\n", true, false},
      {"cgroup", ms, std::nullopt, "0::/docker/0123abc\n", false, false},
      {"cgroup is case-sensitive", ms, std::nullopt, "0::/DOCKER/x\n", false, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.osrelease) write_file(dir / "osrelease", *c.osrelease);
    if (c.version) write_file(dir / "version", *c.version);
    if (c.cgroup) write_file(dir / "cgroup", *c.cgroup);
    // Empty on purpose, as the file's existence alone decides.
    if (c.dockerenv) write_file(dir / "dockerenv", "");
    WslProbe probe({dir / "osrelease", dir / "version", dir / "dockerenv", dir / "cgroup"});
    EXPECT_EQ(probe.is_wsl(), c.wsl) << c.what;
  }
}

TEST(WslProbe, AnswersAreWorkedOutOnceAndKept) {
  TempDir dir;
  write_file(dir / "osrelease", "5.15.90.1-microsoft-standard-WSL2\n");
  WslProbe probe({dir / "osrelease", dir / "version", dir / "dockerenv", dir / "cgroup"});
  ASSERT_TRUE(probe.is_wsl());
  // Either of these two changes would turn the answer to false if the files were read again.
  write_file(dir / "dockerenv", "");
  write_file(dir / "osrelease", "6.1.0\n");
  EXPECT_TRUE(probe.is_wsl());
}

TEST(OpenerUnderWsl, WslviewComesFirstAndXdgOpenIsTheFallback) {
  TempDir dir;
  write_file(dir / "osrelease", "5.15.90.1-microsoft-standard-WSL2\n");
  ProbeFiles files{dir / "osrelease", dir / "version", dir / "dockerenv", dir / "cgroup"};
  // This checks the list of commands itself, so no launcher needs to be installed.
  EXPECT_EQ(Opener(files).launchers("u").front(), (Command{"wslview", {"u"}}));

  Launchers with_wslview;
  with_wslview.add("wslview");
  with_wslview.add("xdg-open");
  ASSERT_TRUE(Opener(files, with_wslview.path()).open("https://e.com/", std::nullopt).ok());
  auto records = with_wslview.records(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, "wslview");

  Launchers without_wslview;
  without_wslview.add("xdg-open");
  // WSL is still detected and wslview still comes first, but it fails to start and the next
  // launcher is used.
  ASSERT_TRUE(Opener(files, without_wslview.path()).open("https://e.com/", std::nullopt).ok());
  records = without_wslview.records(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, "xdg-open");

  write_file(dir / "dockerenv", "");
  // A new Opener sees the dockerenv file, and wslview no longer leads the list.
  EXPECT_EQ(Opener(files).launchers("u").front().program, "xdg-open");
}

// Adds a private bus, one item to reveal and xdg-open as the folder fallback. A test that calls
// `file_manager` has a file manager on the bus; the others have none.
class RevealTest : public OpenerTest {
 protected:
  // A fatal failure here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(bus_.ok());
    launchers_.add("xdg-open");
    write_file(item_dir_ / "a file.txt", "x");
  }

  // Starts a reveal, then runs the main context, where the bus answers arrive, until `done`.
  static platform::Result<void> wait(
      const std::shared_ptr<std::optional<platform::Result<void>>>& got) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!*got && std::chrono::steady_clock::now() < deadline) {
      // FALSE makes the iteration return when nothing is pending, so the deadline is checked even
      // if no answer ever comes.
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The placeholder error tells a timeout apart from an answer that reports a failure.
    return *got ? **got : platform::make_error("<no answer>");
  }
  static std::shared_ptr<std::optional<platform::Result<void>>> start(Revealer& revealer,
                                                                      const std::string& path) {
    // Shared with the callback, so the slot stays valid whether the test or the revealer lets go
    // of it first. It is empty until the answer arrives.
    auto got = std::make_shared<std::optional<platform::Result<void>>>();
    revealer.reveal(path, [got](platform::Result<void> r) { *got = std::move(r); });
    return got;
  }
  platform::Result<void> reveal(const std::string& path) {
    Revealer revealer(opener(), bus_.address());
    // The wait ends before the local revealer is destroyed, so the call is not cut short.
    return wait(start(revealer, path));
  }

  // A stand-in file manager whose ShowItems runs `code` (python-dbusmock).
  GObjectPtr<GDBusConnection> file_manager(const char* code) {
    // Kept in a member so that the mock process outlives this function.
    mock_ = test_support::start_mock(
        bus_, {"org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
               "org.freedesktop.FileManager1"});
    // The mock claims its name some time after it starts; a call made earlier would find no owner.
    EXPECT_TRUE(bus_.wait_for_name("org.freedesktop.FileManager1"));
    auto client = test_support::connect(bus_.address());
    // The signature "ass" is an array of strings followed by one string: the item addresses and a
    // startup id.
    EXPECT_TRUE(test_support::call(client.get(), "org.freedesktop.FileManager1",
                                   "/org/freedesktop/FileManager1", "org.freedesktop.DBus.Mock",
                                   "AddMethod",
                                   g_variant_new("(sssss)", "", "ShowItems", "ass", "", code)));
    return client;
  }

  // Members are destroyed in reverse order, so the mock goes before the bus it is connected to.
  test_support::PrivateBus bus_;
  TempDir item_dir_;
  std::unique_ptr<test_support::Child> mock_;
};

TEST_F(RevealTest, TheFileManagerShowsTheItem) {
  auto client = file_manager("");
  ASSERT_TRUE(reveal(item_dir_ / "a file.txt").ok());
  auto calls = test_support::call(client.get(), "org.freedesktop.FileManager1",
                                  "/org/freedesktop/FileManager1", "org.freedesktop.DBus.Mock",
                                  "GetMethodCalls", g_variant_new("(s)", "ShowItems"));
  ASSERT_TRUE(calls);
  platform::GFreePtr<char> text(g_variant_print(calls.get(), FALSE));
  // The item's path becomes a file URI, in which the space is written as %20.
  std::string uri = "file://" + item_dir_.path() + "/a%20file.txt";
  // The search covers just the arguments, since the printed list also holds the time of the call.
  EXPECT_NE(std::string(text.get()).find("[<['" + uri + "']>, <''>]"), std::string::npos)
      << text.get();
  // The file manager answered, so the folder must not be opened as well.
  EXPECT_TRUE(launchers_.records(1, std::chrono::milliseconds(300)).empty());
}

TEST_F(RevealTest, WithoutAFileManagerTheParentDirectoryIsOpened) {
  ASSERT_TRUE(reveal(item_dir_ / "a file.txt").ok());
  auto records = launchers_.records(1);
  ASSERT_EQ(records.size(), 1u);
  // The folder is passed as a plain path, not as a file URI.
  EXPECT_EQ(records[0].args, std::vector<std::string>{item_dir_.path()});

  // The parent directory exists, but a missing item is an error and does not lead to opening the
  // folder.
  EXPECT_EQ(reveal(item_dir_ / "missing").message(), os_error_text(ENOENT));
}

TEST_F(RevealTest, AFileManagerThatFailsFallsBackToTheFolder) {
  // The exception reaches the revealer as a D-Bus error reply. The returned connection is not
  // needed; `mock_` keeps the file manager running.
  file_manager("raise dbus.exceptions.DBusException('cannot', name='org.example.Broken')");
  ASSERT_TRUE(reveal(item_dir_ / "a file.txt").ok());
  auto records = launchers_.records(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].args, std::vector<std::string>{item_dir_.path()});
}

// No thread waits for the file manager: the call returns at once and the answer comes through
// the main loop; one that is still under way when the revealer goes ends without it.
TEST_F(RevealTest, TheBusCallWaitsForNothingAndEndsWithTheRevealer) {
  file_manager("time.sleep(1)");
  {
    Revealer revealer(opener(), bus_.address());
    auto slow = start(revealer, item_dir_ / "a file.txt");
    // The main context has not run since the call was started, and the mock sleeps for a second
    // before it replies.
    EXPECT_FALSE(*slow) << "answered before the file manager did";
    EXPECT_TRUE(wait(slow).ok());
  }
  // Declared outside the block, so the slot can still be read after the revealer is gone.
  std::shared_ptr<std::optional<platform::Result<void>>> gone;
  {
    Revealer revealer(opener(), bus_.address());
    gone = start(revealer, item_dir_ / "a file.txt");
  }
  // Destroying the revealer does not drop the callback: it still gets one answer, this error.
  EXPECT_EQ(wait(gone).message(), "the item was not shown: the opener has stopped");
  // A call that ends this way must not be treated like a failed file manager, which would open the
  // folder.
  EXPECT_TRUE(launchers_.records(1, std::chrono::milliseconds(300)).empty());
}

}  // namespace
