// Copyright Tolvaro. Tests of the deep-link handler entry, its registration through the
// desktop's tools (fakes that record their arguments, and the real ones when installed), and
// the launch address.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/deeplink/desktop_entry.h"
#include "platform/deeplink/launch.h"

namespace dl = platform::deeplink;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, so a missing log or cache shows up as a
// failed comparison with the expected text.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The expected strings are the text in the file, written once more as C++ literals. For
// `/opt/a$b/app`, quoting puts one backslash before the `$` and the value escape doubles it, so
// the file holds two and the literal shows four. A tab goes through the value escape alone and
// ends up as one backslash and a `t`. A percent sign is doubled whether or not the argument needs
// quotes, and an empty argument becomes a bare pair of quotes.
TEST(DesktopEntry, ExecArgumentQuoting) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/usr/bin/app", "/usr/bin/app"},
      {"/opt/My App/app", "\"/opt/My App/app\""},
      {"/opt/a\"b/app", "\"/opt/a\\\\\"b/app\""},
      {"/opt/a$b/app", "\"/opt/a\\\\$b/app\""},
      {"/opt/a`b/app", "\"/opt/a\\\\`b/app\""},
      // A literal backslash ends up as four: quoting doubles it, the value escape again.
      {"/opt/a\\b/app", "\"/opt/a\\\\\\\\b/app\""},
      {"/opt/100%/app", "/opt/100%%/app"},
      {"/opt/100% sure/app", "\"/opt/100%% sure/app\""},
      {"/opt/it's/app", "\"/opt/it's/app\""},
      {"/opt/a;b&c|d/app", "\"/opt/a;b&c|d/app\""},
      {"/opt/a(b)/~app", "\"/opt/a(b)/~app\""},
      {"/opt/tab\there", "\"/opt/tab\\there\""},
      {"/opt/new\nline", "\"/opt/new\\nline\""},
      {"/opt/a=b/app", "/opt/a=b/app"},
      {"/opt/ünï/app", "/opt/ünï/app"},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    auto quoted = dl::quote_exec_argument(c.in);
    ASSERT_TRUE(quoted.ok()) << c.in << ": " << quoted.message();
    EXPECT_EQ(*quoted, c.out) << c.in;
  }
  // The byte 0xFF cannot occur in UTF-8, and the message repeats the path with that byte
  // unchanged. The control character below is reported by its number; tab and newline are control
  // characters too, but pass in the table above because they have an escape.
  auto not_utf8 = dl::quote_exec_argument("/opt/\xff/app");
  ASSERT_FALSE(not_utf8.ok());
  EXPECT_EQ(not_utf8.message(), "the path `/opt/\xff/app` is not valid UTF-8");
  auto control = dl::quote_exec_argument("/opt/\x01/app");
  ASSERT_FALSE(control.ok());
  EXPECT_EQ(control.message(), "a desktop entry value cannot hold the control character 1");
}

// The comparison covers the order of the keys, the semicolon after the last scheme as well as
// between them, and `%u` standing outside the quotes around the program.
TEST(DesktopEntry, TextByteForByte) {
  dl::Registration r{
      "org.example.demo-handler.desktop", "Demo App", "/opt/Demo Apps/demo", {"demo", "demo-beta"}};
  auto text = dl::desktop_entry_text(r);
  ASSERT_TRUE(text.ok()) << text.message();
  EXPECT_EQ(*text,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Demo App\n"
            "Exec=\"/opt/Demo Apps/demo\" %u\n"
            "NoDisplay=true\n"
            "MimeType=x-scheme-handler/demo;x-scheme-handler/demo-beta;\n");

  // Just the schemes change from here on, so each error comes from the list. With `demo` ahead of
  // `1demo` the message names the second one: a valid scheme at the front does not end the check.
  r.schemes = {};
  EXPECT_EQ(dl::desktop_entry_text(r).message(), "no URL scheme to register");
  r.schemes = {"demo", "1demo"};
  EXPECT_EQ(dl::desktop_entry_text(r).message(), "invalid URL scheme `1demo`");
  r.schemes = {"de mo"};
  EXPECT_EQ(dl::desktop_entry_text(r).message(), "invalid URL scheme `de mo`");
}

// The identifier becomes a file name in the applications folder, with `-handler.desktop` added. A
// slash would turn it into a path through another folder, so it is refused, as is an empty
// identifier.
TEST(DesktopEntry, EntryNameFromIdentifier) {
  EXPECT_EQ(*dl::entry_name_for("org.example.demo"), "org.example.demo-handler.desktop");
  EXPECT_EQ(dl::entry_name_for("").message(), "the application identifier is empty");
  EXPECT_EQ(dl::entry_name_for("a/b").message(),
            "the application identifier `a/b` cannot name a desktop entry");
}

// APPIMAGE is unset first, since a value inherited from the environment would win over
// /proc/self/exe. When set it is returned as it stands, without the file having to exist, and it
// is unset again so that later tests in this process do not see it.
TEST(DesktopEntry, ProgramPath) {
  unsetenv("APPIMAGE");
  auto path = dl::program_path();
  ASSERT_TRUE(path.ok()) << path.message();
  EXPECT_EQ(*path, fs::canonical("/proc/self/exe").string());
  setenv("APPIMAGE", "/home/u/Demo.AppImage", 1);
  EXPECT_EQ(*dl::program_path(), "/home/u/Demo.AppImage");
  unsetenv("APPIMAGE");
}

// A temporary home with XDG folders, and a folder of fake tools on PATH.
class Registering : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name into the array, so this has to be a writable copy and not a
    // pointer to a literal.
    char pattern[] = "/tmp/deeplink-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "bin");
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    // These three variables send what is written, by the handler or by the real tools, to the
    // temporary folder instead of the user's own. TearDown restores PATH alone; the others are set
    // anew by the next SetUp.
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(root_);
  }

  // A fake tool that appends its argv, one argument a line, to the log and exits with `status`.
  void fake(const char* name, int status = 0, const char* say = "") {
    // A log record is the tool's name, its arguments and an empty line: `xdg-mime default
    // a.desktop` becomes "xdg-mime\ndefault\na.desktop\n\n". Faking the same name again replaces
    // the script, which lets a test turn a working tool into a failing one.
    const fs::path tool = root_ / "bin" / name;
    std::ofstream(tool) << "#!/bin/sh\n{ echo \"$(basename \"$0\")\"; for a in \"$@\"; do echo "
                           "\"$a\"; done; echo; } >> '"
                        << (root_ / "log").string() << "'\n"
                        << (*say ? std::string("echo '") + say + "' >&2\n" : std::string())
                        << "exit " << status << "\n";
    // The stream above is a temporary and is closed by now, so the script is complete and no
    // longer open for writing when something runs it.
    fs::permissions(tool, fs::perms::owner_all);
  }
  // Only the fake tools (and a shell for them) are found.
  void only_fakes_on_path() {
    // The scripts call `basename` by name, so it needs a link here too once PATH holds nothing but
    // this folder. Creating a link that exists throws, so call this once in a test.
    fs::create_symlink("/bin/sh", root_ / "bin" / "sh");
    fs::create_symlink("/usr/bin/basename", root_ / "bin" / "basename");
    setenv("PATH", (root_ / "bin").c_str(), 1);
  }

  // The space in the program's path makes the entry quote it, and the two schemes make xdg-mime
  // run twice. `demox` begins with `demo`, so a match on the start of a scheme's name would
  // confuse them.
  dl::Registration demo() const {
    return {"org.example.demo-handler.desktop", "Demo", "/opt/demo app/demo", {"demo", "demox"}};
  }

  fs::path root_;
  std::string saved_path_;
};

TEST_F(Registering, WritesTheEntryAndRunsBothTools) {
  fake("update-desktop-database");
  fake("xdg-mime");
  only_fakes_on_path();
  auto done = dl::register_schemes(demo());
  ASSERT_TRUE(done.ok()) << done.message();
  const fs::path apps = root_ / "data" / "applications";
  EXPECT_EQ(dl::applications_dir(), apps.string());
  EXPECT_EQ(read_file(apps / "org.example.demo-handler.desktop"),
            "[Desktop Entry]\nType=Application\nName=Demo\nExec=\"/opt/demo app/demo\" %u\n"
            "NoDisplay=true\nMimeType=x-scheme-handler/demo;x-scheme-handler/demox;\n");
  // The database is updated once, with the folder as its argument, and then xdg-mime runs once per
  // scheme in the order of the registration.
  EXPECT_EQ(read_file(root_ / "log"),
            "update-desktop-database\n" + apps.string() +
                "\n\n"
                "xdg-mime\ndefault\norg.example.demo-handler.desktop\nx-scheme-handler/demo\n\n"
                "xdg-mime\ndefault\norg.example.demo-handler.desktop\nx-scheme-handler/demox\n\n");
}

TEST_F(Registering, DefaultDataHomeIsUnderHome) {
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(dl::applications_dir(), (root_ / "home" / ".local/share/applications").string());
  // A relative XDG_DATA_HOME is ignored and gives the same folder as an unset one.
  setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(dl::applications_dir(), (root_ / "home" / ".local/share/applications").string());
}

TEST_F(Registering, AMissingOrFailingToolIsAnError) {
  fake("xdg-mime");
  only_fakes_on_path();
  auto missing = dl::register_schemes(demo());
  ASSERT_FALSE(missing.ok());
  // Just the start of the message is compared, because the rest is the system's own text for a
  // program that was not found.
  EXPECT_EQ(missing.message().rfind("failed to run update-desktop-database: ", 0), 0u)
      << missing.message();
  // The entry is written and the other tool still runs.
  EXPECT_TRUE(fs::exists(root_ / "data/applications/org.example.demo-handler.desktop"));
  // `demox` is the last scheme, so finding it shows that xdg-mime ran to the end of the list after
  // the first tool had failed.
  EXPECT_NE(read_file(root_ / "log").find("x-scheme-handler/demox"), std::string::npos);

  // With the missing tool supplied, the one failure left is xdg-mime's. The message carries the
  // exit code and what the tool wrote to standard error, without the newline that `echo` adds.
  fake("update-desktop-database");
  fake("xdg-mime", 3, "no such desktop");
  auto failing = dl::register_schemes(demo());
  ASSERT_FALSE(failing.ok());
  EXPECT_EQ(failing.message(),
            "xdg-mime failed: Child process exited with code 3: no such desktop");
}

TEST_F(Registering, WithTheRealTools) {
  for (const char* tool : {"update-desktop-database", "xdg-mime"}) {
    if (!fs::exists(fs::path("/usr/bin") / tool)) GTEST_SKIP() << tool << " is not installed";
  }
  // xdg-mime chooses how to store a default by the desktop it detects. Without these variables the
  // result does not depend on the session the test runs in.
  unsetenv("XDG_CURRENT_DESKTOP");
  unsetenv("DESKTOP_SESSION");
  auto done = dl::register_schemes(demo());
  ASSERT_TRUE(done.ok()) << done.message();
  const std::string cache = read_file(root_ / "data/applications/mimeinfo.cache");
  EXPECT_NE(cache.find("x-scheme-handler/demo=org.example.demo-handler.desktop;"),
            std::string::npos)
      << cache;
  const std::string defaults = read_file(root_ / "config/mimeapps.list");
  EXPECT_NE(defaults.find("x-scheme-handler/demo=org.example.demo-handler.desktop"),
            std::string::npos)
      << defaults;
}

// What the real tools leave behind for demo(): the database lists the entry for both schemes
// and the user's defaults name it.
void write_known_state(const fs::path& root, const std::string& defaults_extra = "") {
  // The folder data/applications is not created here: a registration must have made it before, or
  // the database file below cannot be opened and is silently not written.
  fs::create_directories(root / "config");
  // The entry stands second for `demo`, which is enough in the database: it has to be listed, not
  // to be first.
  std::ofstream(root / "data/applications/mimeinfo.cache")
      << "[MIME Cache]\nx-scheme-handler/demo=other.desktop;org.example.demo-handler.desktop;\n"
         "x-scheme-handler/demox=org.example.demo-handler.desktop;\n";
  // One default ends with a semicolon and the other does not; both forms count as naming the
  // entry.
  std::ofstream(root / "config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/demo=org.example.demo-handler.desktop\n"
         "x-scheme-handler/demox=org.example.demo-handler.desktop;\n"
      << defaults_extra;
}

TEST_F(Registering, RunsTheToolsOnlyWhenTheyWouldChangeSomething) {
  fake("update-desktop-database");
  fake("xdg-mime");
  only_fakes_on_path();
  const fs::path entry = root_ / "data/applications/org.example.demo-handler.desktop";
  ASSERT_TRUE(dl::register_schemes(demo()).ok());
  // Shows that the fakes do log, so that the missing log further down means that no tool was run.
  ASSERT_NE(read_file(root_ / "log"), "");
  const std::string text = read_file(entry);
  write_known_state(root_);
  EXPECT_TRUE(dl::is_registered(demo()));
  fs::remove(root_ / "log");
  ASSERT_TRUE(dl::register_schemes(demo()).ok());
  EXPECT_FALSE(fs::exists(root_ / "log")) << "a start that finds everything in place";

  // A single difference brings the full run back: when just `demox` lacks its default, xdg-mime is
  // called for `demo` again as well.
  const std::string both_tools =
      "update-desktop-database\n" + (root_ / "data/applications").string() +
      "\n\n"
      "xdg-mime\ndefault\norg.example.demo-handler.desktop\nx-scheme-handler/demo\n\n"
      "xdg-mime\ndefault\norg.example.demo-handler.desktop\nx-scheme-handler/demox\n\n";
  // Each case breaks the known state in one place. The first leaves the files alone and asks for
  // another program path instead, so the entry on disk no longer matches.
  const struct {
    const char* name;
    std::function<void()> change;
    dl::Registration registration;
  } cases[] = {
      {"the program moved", [] {}, {demo().entry_name, "Demo", "/opt/demo/moved", demo().schemes}},
      {"the entry edited", [&] { std::ofstream(entry) << text << "Hidden=true\n"; }, demo()},
      {"the entry removed", [&] { fs::remove(entry); }, demo()},
      {"another default",
       [&] {
         // The entry is still in the list for `demo`, but behind other.desktop. Unlike in the
         // database, second place is not enough for a default.
         std::ofstream(root_ / "config/mimeapps.list")
             << "[Default Applications]\nx-scheme-handler/demo=other.desktop;"
                "org.example.demo-handler.desktop\nx-scheme-handler/demox="
                "org.example.demo-handler.desktop\n";
       },
       demo()},
      {"no default for the second scheme",
       [&] {
         std::ofstream(root_ / "config/mimeapps.list")
             << "[Default Applications]\nx-scheme-handler/demo=org.example.demo-handler.desktop\n";
       },
       demo()},
      {"no user defaults", [&] { fs::remove(root_ / "config/mimeapps.list"); }, demo()},
      {"the database lacks a scheme",
       [&] {
         std::ofstream(root_ / "data/applications/mimeinfo.cache")
             << "[MIME Cache]\nx-scheme-handler/demo=org.example.demo-handler.desktop;\n";
       },
       demo()},
      {"no database", [&] { fs::remove(root_ / "data/applications/mimeinfo.cache"); }, demo()},
  };
  for (const auto& c : cases) {
    // The case before has rewritten the entry, for example with `/opt/demo/moved`, so the entry
    // and both tool files are put back before the one change is made.
    std::ofstream(entry) << text;
    write_known_state(root_);
    c.change();
    fs::remove(root_ / "log");
    EXPECT_FALSE(dl::is_registered(c.registration)) << c.name;
    ASSERT_TRUE(dl::register_schemes(c.registration).ok()) << c.name;
    EXPECT_EQ(read_file(root_ / "log"), both_tools) << c.name;
    // The entry is written whole again, so an added line such as `Hidden=true` is gone afterwards.
    EXPECT_EQ(read_file(entry), *dl::desktop_entry_text(c.registration)) << c.name;
  }
}

TEST_F(Registering, TheRealToolsRunAtTheFirstRegistrationOnly) {
  for (const char* tool : {"update-desktop-database", "xdg-mime"}) {
    if (!fs::exists(fs::path("/usr/bin") / tool)) GTEST_SKIP() << tool << " is not installed";
    // A wrapper that notes the call, then runs the real tool.
    const fs::path wrapper = root_ / "bin" / tool;
    // The real tool is run by its full path; by name, the wrapper would find itself first on PATH.
    std::ofstream(wrapper) << "#!/bin/sh\necho " << tool << " >> '" << (root_ / "log").string()
                           << "'\nexec /usr/bin/" << tool << " \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all);
  }
  // The wrappers come first and the saved PATH stays behind them, because the real tools may need
  // other programs.
  setenv("PATH", ((root_ / "bin").string() + ":" + saved_path_).c_str(), 1);
  unsetenv("XDG_CURRENT_DESKTOP");
  unsetenv("DESKTOP_SESSION");
  ASSERT_TRUE(dl::register_schemes(demo()).ok());
  EXPECT_EQ(read_file(root_ / "log"), "update-desktop-database\nxdg-mime\nxdg-mime\n");
  EXPECT_TRUE(dl::is_registered(demo()));
  ASSERT_TRUE(dl::register_schemes(demo()).ok());
  EXPECT_EQ(read_file(root_ / "log"), "update-desktop-database\nxdg-mime\nxdg-mime\n");
}

TEST(LaunchUrl, OnlyOneArgumentOfAConfiguredScheme) {
  // A comparison in lower case is enough, since it sees the parsed scheme and not the text of the
  // argument.
  auto demo_scheme = [](const platform::url::Url& u) { return u.scheme == "demo"; };
  const struct {
    std::vector<std::string> args;
    const char* expected;  // nullptr: none
  } cases[] = {
      {{"/usr/bin/demo", "demo://call/123"}, "demo://call/123"},
      {{"/usr/bin/demo", "DEMO://Room/a b"}, "demo://Room/a%20b"},
      {{"/usr/bin/demo", "demo:opaque"}, "demo:opaque"},
      {{"/usr/bin/demo"}, nullptr},
      {{"/usr/bin/demo", "demo://a", "demo://b"}, nullptr},
      {{"/usr/bin/demo", "--flag", "demo://a"}, nullptr},
      {{"/usr/bin/demo", "https://example.com/"}, nullptr},
      {{"/usr/bin/demo", "demox://a"}, nullptr},
      {{"/usr/bin/demo", "call/123"}, nullptr},
      {{"/usr/bin/demo", ""}, nullptr},
      {{}, nullptr},
  };
  for (const auto& c : cases) {
    auto url = dl::launch_url(c.args, demo_scheme);
    // The argument list may be empty or hold just the program, so the size is checked before the
    // second argument is read.
    const std::string label = c.args.size() > 1 ? c.args[1] : "<none>";
    if (c.expected == nullptr) {
      EXPECT_FALSE(url.has_value()) << label;
    } else {
      ASSERT_TRUE(url.has_value()) << label;
      EXPECT_EQ(url->serialize(), c.expected) << label;
    }
  }
}

}  // namespace
