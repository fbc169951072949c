// Copyright Tolvaro. The autostart entry: its place, its exact text, and the file-system cases.
#include "platform/autostart/autostart.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/self_exe.h"
#include "platform/base/syserror.h"
#include "support.h"

namespace {

using platform::os_error_text;
using platform::autostart::Autostart;
using platform::autostart::entry_text;
using platform::autostart::exec_argument;
using platform::autostart::launch_path_from_environment;
using platform::autostart::LaunchSpec;
using test_support::EnvGuard;
using test_support::exists;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The comparison is exact, so the details count: nothing stands between the name and "startup
// script", a space follows the path on the Exec line even with no arguments, and no line feed ends
// the last line.
constexpr const char* kExpected =
    "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tolvaro\n"
    "Comment=Tolvarostartup script\nExec=/usr/bin/tolvaro \nStartupNotify=false\nTerminal=false";

// Each test runs against a new temporary home: HOME points there and XDG_CONFIG_HOME is unset.
// home_ must stay declared before home_env_, because members are initialised in declaration order
// and the guard's initialiser reads home_.path().
class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override { ::mkdir((home_ / ".config").c_str(), 0755); }

  std::string dir() const { return home_ / ".config/autostart"; }
  std::string entry() const { return dir() + "/Tolvaro.desktop"; }
  size_t files_in_dir() const {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir())) ++n;
    return n;
  }

  TempDir home_;
  EnvGuard home_env_{"HOME", home_.path()};
  EnvGuard xdg_{"XDG_CONFIG_HOME", std::nullopt};
  Autostart autostart_{LaunchSpec{"Tolvaro", "/usr/bin/tolvaro", {}}};
};

TEST_F(AutostartTest, EnableWritesTheEntryByteForByteAndCreatesTheDirectory) {
  EXPECT_FALSE(autostart_.is_enabled());
  ASSERT_TRUE(autostart_.enable().ok());
  EXPECT_EQ(read_file(entry()), kExpected);
  EXPECT_TRUE(autostart_.is_enabled());
  // Modes are checked against the process's umask: with 022 they are 0755 and 0644. A temporary
  // file made with mkstemp would have 0600, and a rename keeps the mode, so the entry's mode
  // depends on how the temporary file was created.
  mode_t mask = test_support::current_umask();
  EXPECT_EQ(test_support::mode_of(dir()), 0777 & ~mask);
  EXPECT_EQ(test_support::mode_of(entry()), 0666 & ~mask);

  // A second switch-on rewrites the one entry; no temporary file stays behind.
  ASSERT_TRUE(autostart_.enable().ok());
  EXPECT_EQ(read_file(entry()), kExpected);
  EXPECT_EQ(files_in_dir(), 1u);
}

// A writer killed between creating its temporary file and renaming it leaves the file behind;
// the next switch-on removes those of ended processes and nothing else.
TEST_F(AutostartTest, TemporaryFilesOfKilledWritersGoAtTheNextWrite) {
  ASSERT_TRUE(autostart_.enable().ok());
  // The wait grows from 2 ms in round 0 to 14 ms in round 24 (2000 + 500 * 24 microseconds), so
  // the kills land at different points of a write.
  for (int round = 0; round < 25; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child must not leave this loop: it would carry on with the test as a second process,
      // down to the destructors of a fixture the parent still uses. SIGKILL ends it without
      // running any.
      for (;;) (void)autostart_.enable();
    }
    ::usleep(2000 + 500 * round);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  // Names a writer of this entry uses: an ended process's, this process's own (a write in
  // progress) and a running process's; and names that are not such files at all.
  const pid_t ended = ::fork();
  // _exit skips the destructors in the child. The parent then reaps it, because an unreaped child
  // keeps its process id and would still look alive to kill(pid, 0).
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string gone = "/.Tolvaro.desktop." + std::to_string(ended) + ".7.tmp";
  const std::vector<std::string> kept = {
      "/.Tolvaro.desktop." + std::to_string(::getpid()) + ".99.tmp",
      "/.Tolvaro.desktop." + std::to_string(::getppid()) + ".0.tmp",
      "/.Tolvaro.desktop.x1.0.tmp",
      "/.Tolvaro.desktop.1.tmp",
      "/.Tolvaro.desktop." + std::to_string(ended) + ".7.tmp.bak",
      "/.Other.desktop." + std::to_string(ended) + ".7.tmp",
      "/Tolvaro.desktop.old",
  };
  write_file(dir() + gone, "partial");
  for (const auto& name : kept) write_file(dir() + name, "not ours to remove");

  ASSERT_TRUE(autostart_.enable().ok());
  EXPECT_EQ(read_file(entry()), kExpected);
  EXPECT_FALSE(exists(dir() + gone));
  for (const auto& name : kept) EXPECT_TRUE(exists(dir() + name)) << name;
  // One entry plus the seven kept names, so 8. Anything left by the 25 killed children would raise
  // the count, which makes this the check on their files as well.
  EXPECT_EQ(files_in_dir(), 1u + kept.size());
}

TEST_F(AutostartTest, DisableRemovesTheEntryAndSucceedsWhenOff) {
  ASSERT_TRUE(autostart_.disable().ok());
  EXPECT_FALSE(exists(dir())) << "switching off must create nothing";
  ASSERT_TRUE(autostart_.enable().ok());
  ASSERT_TRUE(autostart_.disable().ok());
  EXPECT_FALSE(exists(entry()));
  EXPECT_FALSE(autostart_.is_enabled());
}

TEST_F(AutostartTest, MissingConfigDirectoryFailsWithoutCreatingAnything) {
  ::rmdir((home_ / ".config").c_str());
  auto result = autostart_.enable();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), os_error_text(ENOENT));
  // The line above compares with the formatter's own output and would follow any change in it;
  // this one pins the ending, with 2 as the value of ENOENT on Linux.
  EXPECT_TRUE(result.message().ends_with("(os error 2)"));
  EXPECT_FALSE(exists(home_ / ".config"));
}

TEST_F(AutostartTest, DirectoryAtTheEntryPathCountsAsOnAndCannotBeRemoved) {
  ::mkdir(dir().c_str(), 0755);
  ::mkdir(entry().c_str(), 0755);
  EXPECT_TRUE(autostart_.is_enabled());
  auto off = autostart_.disable();
  ASSERT_FALSE(off.ok());
  // Linux answers unlink() on a directory with EISDIR, and rename() of a file onto a directory
  // with the same error, so switching off and on report one text.
  EXPECT_EQ(off.message(), os_error_text(EISDIR));
  auto on = autostart_.enable();
  ASSERT_FALSE(on.ok());
  EXPECT_EQ(on.message(), os_error_text(EISDIR));
  EXPECT_EQ(files_in_dir(), 1u) << "the temporary file must be removed";
}

TEST_F(AutostartTest, AnyContentCountsAsOnAndSwitchingOnReplacesIt) {
  ::mkdir(dir().c_str(), 0755);
  write_file(entry(), "edited by the user\n");
  EXPECT_TRUE(autostart_.is_enabled());
  ASSERT_TRUE(autostart_.enable().ok());
  EXPECT_EQ(read_file(entry()), kExpected);
}

TEST_F(AutostartTest, DanglingSymbolicLinkReadsAsOff) {
  ::mkdir(dir().c_str(), 0755);
  ASSERT_EQ(::symlink("/nonexistent/target", entry().c_str()), 0);
  // The existence check follows links, so a link whose target is missing looks the same as no
  // entry.
  EXPECT_FALSE(autostart_.is_enabled());
}

TEST_F(AutostartTest, AnEntryThatIsASymbolicLinkIsRewrittenWhereItPoints) {
  TempDir elsewhere;
  std::string target = elsewhere / "Tolvaro.desktop";
  write_file(target, "kept in the user's own files\n");
  ::mkdir(dir().c_str(), 0755);
  ASSERT_EQ(::symlink(target.c_str(), entry().c_str()), 0);
  // A rename onto the entry's path would replace the link itself with a plain file, so the link
  // has to be resolved before the new text is put in place.
  ASSERT_TRUE(autostart_.enable().ok());
  EXPECT_EQ(read_file(target), kExpected);
  struct stat st {};
  ASSERT_EQ(::lstat(entry().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link must stay in place";
  EXPECT_EQ(files_in_dir(), 1u);
}

TEST_F(AutostartTest, XdgConfigHomeIsIgnored) {
  TempDir elsewhere;
  EnvGuard xdg("XDG_CONFIG_HOME", elsewhere.path());
  ASSERT_TRUE(autostart_.enable().ok());
  EXPECT_TRUE(exists(entry()));
  EXPECT_FALSE(exists(elsewhere / "autostart"));
}

TEST_F(AutostartTest, EmptyOrMissingHomeFallsBackToThePasswordDatabase) {
  // This is the real home directory of the account running the tests, so the test asks for the
  // path and writes nothing.
  std::string expected =
      std::string(::getpwuid(::getuid())->pw_dir) + "/.config/autostart/Tolvaro.desktop";
  for (std::optional<std::string> value :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    // autostart_ was built while HOME named the temporary directory, yet entry_path() has to
    // follow the new value: the variable is read at the call, not kept from construction.
    EnvGuard home("HOME", value);
    auto path = autostart_.entry_path();
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(*path, expected);
  }
}

TEST(AutostartEntry, ExecLineQuotesReservedCharactersAfterTheDesktopEntrySpecification) {
  struct Case {
    const char* path;
    const char* exec;
  };
  // Two layers of escaping apply. Quoting puts a backslash before $, ", ` and \, then the entry's
  // string format doubles each backslash: /opt/a$b gets two before the $, and the single backslash
  // in /opt/a\b ends as four. Spaces, ' and a leading ~ need the quotes alone. % is doubled, since
  // a single one starts a field code, and asks for no quotes itself.
  const Case cases[] = {
      {"/usr/bin/x", "/usr/bin/x"},
      {"/opt/My App/x", "\"/opt/My App/x\""},
      {"/opt/it's/x", "\"/opt/it's/x\""},
      {"/opt/a$b", "\"/opt/a\\\\$b\""},
      {"/opt/a\"b", "\"/opt/a\\\\\"b\""},
      {"/opt/a`b", "\"/opt/a\\\\`b\""},
      {"/opt/a\\b", "\"/opt/a\\\\\\\\b\""},
      {"/opt/100%/x", "/opt/100%%/x"},
      {"/opt/100% x", "\"/opt/100%% x\""},
      {"~/x", "\"~/x\""},
      {"/opt/caf\xc3\xa9/x", "/opt/caf\xc3\xa9/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(exec_argument(c.path), c.exec) << c.path;

  auto text = entry_text(LaunchSpec{"My App", "/opt/My App/run", {"--hidden", "a b"}});
  ASSERT_TRUE(text.ok());
  EXPECT_NE(text->find("\nName=My App\nComment=My Appstartup script\n"), std::string::npos);
  EXPECT_NE(text->find("\nExec=\"/opt/My App/run\" --hidden \"a b\"\n"), std::string::npos);
}

TEST(AutostartEntry, ControlCharactersAreRefused) {
  // A line feed would end the Exec line and start another key. The last path holds U+0085, a
  // control character of two bytes (C2 85), so a test for bytes below 0x20 would miss it, as it
  // would 0x7F.
  for (const char* path : {"/opt/a\nb", "/opt/a\tb", "/opt/a\x7f", "/opt/a\xc2\x85"}) {
    auto text = entry_text(LaunchSpec{"Tolvaro", path, {}});
    ASSERT_FALSE(text.ok()) << path;
    EXPECT_EQ(text.message(),
              "the launch path contains a control character, which an autostart entry cannot "
              "hold");
  }
  EXPECT_FALSE(entry_text(LaunchSpec{"Tolvaro", "/x", {"a\nb"}}).ok());
  EXPECT_FALSE(entry_text(LaunchSpec{"Tol\nvaro", "/x", {}}).ok());
}

TEST(AutostartLaunchPath, AppImageWinsWhenValidElseTheExecutable) {
  auto exe = platform::read_link_target("/proc/self/exe");
  ASSERT_TRUE(exe.ok());
  {
    EnvGuard image("APPIMAGE", "/home/u/Apps/Tolvaro.AppImage");
    EXPECT_EQ(launch_path_from_environment().value(), "/home/u/Apps/Tolvaro.AppImage");
  }
  {
    // 0xFF occurs nowhere in UTF-8. The variable is then passed over, not repaired, unlike the
    // link target in the next test.
    EnvGuard image("APPIMAGE", "/home/u/\xff.AppImage");
    EXPECT_EQ(launch_path_from_environment().value(), *exe);
  }
  {
    EnvGuard image("APPIMAGE", std::nullopt);
    EXPECT_EQ(launch_path_from_environment().value(), *exe);
  }
}

TEST(AutostartLaunchPath, ExecutableTargetIsLossyAndRequiredEvenWithAppImage) {
  TempDir dir;
  std::string link = dir / "exe";
  ASSERT_EQ(::symlink("/opt/bad\xff\xfe/x", link.c_str()), 0);
  EnvGuard no_image("APPIMAGE", std::nullopt);
  EXPECT_EQ(launch_path_from_environment(link).value(), "/opt/bad\xef\xbf\xbd\xef\xbf\xbd/x");

  // The link is needed even when APPIMAGE would supply the path, so a failure to read it wins over
  // the valid variable.
  EnvGuard image("APPIMAGE", "/x.AppImage");
  auto missing = launch_path_from_environment(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), os_error_text(ENOENT));
}

// Root ignores permission bits, so these run in a child that drops to uid 65534 when the tests
// run as root. The child builds its own home under /tmp and reports one line per check.
TEST(AutostartPermissions, RefusedPermissionGivesOsError13AndLeavesTheEntry) {
  std::string report = test_support::run_in_child(
      [] {
        TempDir home;
        ::setenv("HOME", home.path().c_str(), 1);
        Autostart autostart(LaunchSpec{"Tolvaro", "/usr/bin/tolvaro", {}});
        std::string out;
        std::string config = home / ".config";
        std::string dir = config + "/autostart";

        ::mkdir(config.c_str(), 0555);  // cannot create the autostart directory
        out += "mkdir: " + autostart.enable().message() + "\n";

        ::chmod(config.c_str(), 0755);
        ::mkdir(dir.c_str(), 0755);
        write_file(dir + "/Tolvaro.desktop", "old");
        ::chmod(dir.c_str(), 0555);  // can neither write a file there nor remove one
        out += "write: " + autostart.enable().message() + "\n";
        out += "content: " + read_file(dir + "/Tolvaro.desktop").value_or("?") + "\n";
        out += "unlink: " + autostart.disable().message() + "\n";

        ::chmod(config.c_str(), 0);  // the entry cannot even be looked at
        // With mode 0 the directory cannot be searched, so the lookup fails with an error, and
        // that counts as off.
        out += std::string("query: ") + (autostart.is_enabled() ? "on" : "off") + "\n";
        ::chmod(config.c_str(), 0755);
        ::chmod(dir.c_str(), 0755);
        // The modes are given back before home goes out of scope, since an ordinary user cannot
        // delete files from a directory without write permission.
        return out;
      },
      /*as_nobody=*/true);
  std::string denied = os_error_text(EACCES);
  EXPECT_EQ(report, "mkdir: " + denied + "\nwrite: " + denied +
                        "\ncontent: old\nunlink: " + denied + "\nquery: off\n");
}

// A read-only file system needs a private mount namespace: this runs where the test may create
// one (root with CAP_SYS_ADMIN) and is skipped elsewhere.
TEST(AutostartPermissions, ReadOnlyFileSystemGivesOsError30) {
  std::string report = test_support::run_in_child(
      [] {
        // The namespace starts as a copy whose mounts may still propagate. Making / private
        // recursively keeps the mounts below from reaching the rest of the system.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
          return std::string("skip");
        }
        TempDir home;
        ::setenv("HOME", home.path().c_str(), 1);
        std::string dir = home / ".config/autostart";
        ::mkdir((home / ".config").c_str(), 0755);
        ::mkdir(dir.c_str(), 0755);
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, nullptr) != 0) return std::string("skip");
        // Written before the remount, after which even root is refused: a read-only file system is
        // not a matter of permission bits.
        write_file(dir + "/Tolvaro.desktop", "old");
        ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
        Autostart autostart(LaunchSpec{"Tolvaro", "/usr/bin/tolvaro", {}});
        std::string out = "write: " + autostart.enable().message() + "\n";
        out += "unlink: " + autostart.disable().message() + "\n";
        out += "content: " + read_file(dir + "/Tolvaro.desktop").value_or("?") + "\n";
        ::umount(dir.c_str());
        return out;
      },
      /*as_nobody=*/false);
  if (report == "skip") GTEST_SKIP() << "no private mount namespace here";
  std::string rofs = os_error_text(EROFS);
  EXPECT_EQ(report, "write: " + rofs + "\nunlink: " + rofs + "\ncontent: old\n");
}

TEST(LossyUtf8, EachMaximalIllFormedSubpartBecomesOneReplacementCharacter) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The last case lies above U+10FFFF: after F4 the second byte may be at most 8F, so F4 is
  // rejected by itself and the three stray continuation bytes follow one by one. F0 9F 98 80 is in
  // range and stays.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a\xffz", "a\xef\xbf\xbdz"},
      {"a\xe2\x82z", "a\xef\xbf\xbdz"},              // truncated three-byte form: one U+FFFD
      {"a\xe0\x80z", "a\xef\xbf\xbd\xef\xbf\xbdz"},  // overlong lead: each byte on its own
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // encoded surrogate
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::lossy_utf8(c.in), c.out) << c.in;
}

}  // namespace
