// Copyright Tolvaro. Path arithmetic as text, and the base directories from an environment.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>

#include "platform/base/gobject_ptr.h"
#include "platform/path/base_dirs.h"
#include "platform/path/posix.h"

namespace platform::path {
namespace {

TEST(PathText, Normalize) {
  // A ".." removes the name before it. In "a/../../b" the first one removes "a" and the second
  // finds nothing, so it stays and gives "../b"; in an absolute path it is dropped at the root, as
  // in "/..". Names such as "..." and "..a" are ordinary, and an empty result becomes ".".
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"/", "/"},
      {"//", "/"},
      {"///a//b/", "/a/b"},
      {"a/b/", "a/b"},
      {"a/./b/.", "a/b"},
      {"a/../b", "b"},
      {"a/..", "."},
      {"a/../../b", "../b"},
      {"../../a", "../../a"},
      {"/..", "/"},
      {"/../a/..", "/"},
      {"/a/b/../../..", "/"},
      {"a/b/../../../..", "../.."},
      {"..a/b..", "..a/b.."},
      {"a/.../b", "a/.../b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize(in), out) << in;
}

TEST(PathText, JoinAndResolve) {
  using L = std::vector<std::string>;
  // Empty parts are skipped and the rest is joined and normalized: "/a", "b", "../c" becomes
  // "/a/b/../c" and then "/a/c". A later part with a leading "/" doesn't start over, so "a" and
  // "/b" give "a/b".
  const std::pair<L, const char*> joins[] = {
      {{}, "."},
      {{""}, "."},
      {{"", ""}, "."},
      {{"a", "", "b"}, "a/b"},
      {{"a/", "/b/"}, "a/b"},
      {{"/a", "b", "../c"}, "/a/c"},
      {{"a", "/b"}, "a/b"},
      {{"..", "a"}, "../a"},
  };
  for (const auto& [in, out] : joins) EXPECT_EQ(join(in), out) << ::testing::PrintToString(in);
  // Unlike joining, an absolute part discards what came before it: "/x", "a", "/y", "b" gives
  // "/y/b". With no absolute part the base is "/", not the working directory, so "../a" ends at
  // "/a".
  const std::pair<L, const char*> resolves[] = {
      {{}, "/"},
      {{""}, "/"},
      {{"a", "b"}, "/a/b"},
      {{"../a"}, "/a"},
      {{"/x", "a", "/y", "b"}, "/y/b"},
      {{"/x", "a", "", "b/"}, "/x/a/b"},
      {{"/x/y", "../z"}, "/x/z"},
  };
  for (const auto& [in, out] : resolves) {
    EXPECT_EQ(resolve(in), out) << ::testing::PrintToString(in);
  }
}

TEST(PathText, NamesAndExtensions) {
  struct Case {
    const char* path;
    const char* base;
    const char* dir;
    const char* ext;
    bool absolute;
  };
  // Trailing slashes don't count, so "/a/b/" has the base "b". Leading dots never start an
  // extension: ".bashrc" has none, while "..bashrc.d" has ".d". The last dot decides, giving ".gz"
  // for "a.tar.gz" and a bare "." for "a.". The directory part is cut from the text without being
  // normalized, hence "a/." for "a/./b".
  const Case cases[] = {
      {"", "", ".", "", false},
      {"/", "", "/", "", true},
      {"//", "", "/", "", true},
      {"a", "a", ".", "", false},
      {"/a", "a", "/", "", true},
      {"/a/b/", "b", "/a", "", true},
      {"a//b//", "b", "a", "", false},
      {"/a/b.txt", "b.txt", "/a", ".txt", true},
      {"a.tar.gz", "a.tar.gz", ".", ".gz", false},
      {".bashrc", ".bashrc", ".", "", false},
      {"..bashrc.d", "..bashrc.d", ".", ".d", false},
      {"a.", "a.", ".", ".", false},
      {".", ".", ".", "", false},
      {"..", "..", ".", "", false},
      {"...", "...", ".", "", false},
      {"a/./b", "b", "a/.", "", false},
      {"dir.d/file", "file", "dir.d", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(basename(c.path), c.base) << c.path;
    EXPECT_EQ(dirname(c.path), c.dir) << c.path;
    EXPECT_EQ(extname(c.path), c.ext) << c.path;
    EXPECT_EQ(is_absolute(c.path), c.absolute) << c.path;
  }
  EXPECT_EQ(basename("/a/b.txt", ".txt"), "b");
  EXPECT_EQ(basename("/a/.txt", ".txt"), ".txt");  // the whole name is kept
  // The suffix is removed as plain text, not as an extension, so leaving out its dot leaves the
  // dot in the name.
  EXPECT_EQ(basename("/a/b.txt", "txt"), "b.");
  EXPECT_EQ(basename("/a/b.txt", ".md"), "b.txt");
}

TEST(PathText, Within) {
  EXPECT_TRUE(is_within("/a/b", "/a"));
  EXPECT_TRUE(is_within("/a", "/a"));
  // "/ab" begins with the text "/a" but is a different directory, so the match must end at a "/"
  // or at the end of the path. The root needs care in such a check because it already ends with
  // "/".
  EXPECT_FALSE(is_within("/ab", "/a"));
  EXPECT_FALSE(is_within("/a", "/a/b"));
  EXPECT_TRUE(is_within("/x", "/"));
}

// An environment of variables and files given by the test.
Environment fake(std::map<std::string, std::string> vars,
                 std::map<std::string, std::string> files = {}) {
  Environment env;
  // The maps are captured by value, so the environment stays usable after the arguments of `fake`
  // are gone. A name that isn't listed gives nullopt, which is different from a variable set to an
  // empty string.
  env.variable = [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  // Reads from the map instead of the disk, so the results don't depend on the files of the
  // machine running the test.
  env.read_file = [files](const std::string& path) -> std::optional<std::string> {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
  return env;
}

TEST(BaseDirs, TheUserDirsFileIsReadOnlyWhenItIsASmallRegularFile) {
  GFreePtr<gchar> made(g_dir_make_tmp("user-dirs-XXXXXX", nullptr));
  const std::string dir = made.get();
  // Takes a copy of the function, so it can be called throughout the test without keeping the
  // environment it came from. This is the real reader, not the one from `fake`.
  const auto read = Environment::process().read_file;
  const std::string file = dir + "/user-dirs.dirs";
  const std::string line = "XDG_MUSIC_DIR=\"$HOME/M\"\n";
  ASSERT_TRUE(g_file_set_contents(file.c_str(), line.c_str(), -1, nullptr));
  EXPECT_EQ(read(file), line);
  // A FIFO in its place would wait for a writer, a device such as /dev/zero never end, and a
  // file larger than any such settings file is not one.
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Runs on another thread because a blocking open would otherwise stop the test itself with no
  // chance to report it.
  auto from_fifo = std::async(std::launch::async, [&] { return read(fifo); });
  if (from_fifo.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    close(open(fifo.c_str(), O_WRONLY));  // lets the waiting open go, so that the test ends
    FAIL() << "reading a FIFO waited for a writer";
  }
  EXPECT_EQ(from_fifo.get(), std::nullopt);
  EXPECT_EQ(read("/dev/zero"), std::nullopt);
  const std::string large = dir + "/large";
  // One mebibyte of "#" in a regular, readable file, so its size is what gets it refused.
  ASSERT_TRUE(
      g_file_set_contents(large.c_str(), std::string(size_t{1} << 20, '#').c_str(), -1, nullptr));
  EXPECT_EQ(read(large), std::nullopt);
  EXPECT_EQ(read(dir + "/missing"), std::nullopt);
  std::string command = "rm -rf '" + dir + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST(BaseDirs, FromTheXdgVariables) {
  // "/h/" and "/t//" carry extra slashes to show that values are normalized. The relative cache
  // directory counts as unset, so the default below HOME is used: "/h/.cache". No files are given,
  // so there is no user-dirs.dirs to consult.
  const auto env = fake({{"HOME", "/h/"},
                         {"XDG_CONFIG_HOME", "/cfg"},
                         {"XDG_DATA_HOME", "/d/share"},
                         {"XDG_CACHE_HOME", "relative/is/ignored"},
                         {"XDG_STATE_HOME", "/st"},
                         {"XDG_RUNTIME_DIR", "/run/user/7"},
                         {"TMPDIR", "/t//"}});
  // The names starting with "app" append the identifier to their base, and the log directory adds
  // "logs" after it: "/st" becomes "/st/com.example.app/logs". Fonts lie below the data directory,
  // and the desktop falls back to "Desktop" in the home directory.
  const std::pair<const char*, const char*> cases[] = {
      {"home", "/h"},
      {"config", "/cfg"},
      {"data", "/d/share"},
      {"localData", "/d/share"},
      {"cache", "/h/.cache"},
      {"runtime", "/run/user/7"},
      {"temp", "/t"},
      {"fonts", "/d/share/fonts"},
      {"desktop", "/h/Desktop"},
      {"appConfig", "/cfg/com.example.app"},
      {"appData", "/d/share/com.example.app"},
      {"appLocalData", "/d/share/com.example.app"},
      {"appCache", "/h/.cache/com.example.app"},
      {"appLog", "/st/com.example.app/logs"},
  };
  for (const auto& [name, dir] : cases) {
    auto found = base_dir(name, "com.example.app", env);
    ASSERT_TRUE(found) << name << ": " << found.message();
    EXPECT_EQ(*found, dir) << name;
  }
  // The order is config, data, local data, cache, log. Data and local data are the same directory
  // here and it is listed twice; duplicates aren't removed.
  EXPECT_EQ(application_dirs("com.example.app", env),
            (std::vector<std::string>{"/cfg/com.example.app", "/d/share/com.example.app",
                                      "/d/share/com.example.app", "/h/.cache/com.example.app",
                                      "/st/com.example.app/logs"}));
}

TEST(BaseDirs, DefaultsAndUserDirs) {
  // The lines cover the forms the parser meets: a comment, "$HOME" with and without a path after
  // it, an absolute path, a relative one, an indented line, and a name set twice, where the later
  // line wins. XDG_DOCUMENTSX_DIR must not be taken for XDG_DOCUMENTS_DIR, so a match has to cover
  // the whole name.
  const std::string user_dirs =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
      "XDG_PICTURES_DIR=\"/srv/pictures\"\n"
      "XDG_MUSIC_DIR=\"$HOME\"\n"
      "XDG_VIDEOS_DIR=\"relative\"\n"
      "  XDG_PUBLICSHARE_DIR=\"$HOME/Public\"\n"
      "XDG_TEMPLATES_DIR=\"$HOME/T1\"\n"
      "XDG_TEMPLATES_DIR=\"$HOME/T2\"\n"
      "XDG_DOCUMENTSX_DIR=\"$HOME/No\"\n";
  // XDG_CONFIG_HOME isn't set, so the file is looked for under the default config directory, and
  // the map's key has to be that exact path.
  const auto env = fake({{"HOME", "/home/u"}}, {{"/home/u/.config/user-dirs.dirs", user_dirs}});
  const std::pair<const char*, const char*> cases[] = {
      {"config", "/home/u/.config"},
      {"data", "/home/u/.local/share"},
      {"cache", "/home/u/.cache"},
      {"temp", "/tmp"},
      {"appLog", "/home/u/.local/state/id/logs"},
      {"desktop", "/home/u/Schreibtisch"},
      {"downloads", "/home/u/Downloads"},
      {"pictures", "/srv/pictures"},
      {"music", "/home/u"},
      {"public", "/home/u/Public"},
      {"templates", "/home/u/T2"},
  };
  for (const auto& [name, dir] : cases) {
    auto found = base_dir(name, "id", env);
    ASSERT_TRUE(found) << name << ": " << found.message();
    EXPECT_EQ(*found, dir) << name;
  }
  // Unlike the desktop, the documents directory has no fallback: without a usable entry the lookup
  // fails, and the message names the variable and the file to look in.
  EXPECT_EQ(base_dir("documents", "id", env).message(),
            "the documents directory is not configured on this desktop (XDG_DOCUMENTS_DIR is "
            "not set in /home/u/.config/user-dirs.dirs)");
  // The file does have a videos line, but its value is relative. It is treated as if it were
  // absent, with the same message.
  EXPECT_EQ(base_dir("videos", "id", env).message(),
            "the videos directory is not configured on this desktop (XDG_VIDEOS_DIR is not set "
            "in /home/u/.config/user-dirs.dirs)");
  // The runtime directory has no default to fall back on, unlike config, data and cache.
  EXPECT_EQ(base_dir("runtime", "id", env).message(),
            "the runtime directory is not set on this desktop (XDG_RUNTIME_DIR is not set)");
  // Names are matched with their case, so "Home" isn't "home". The 33 characters compared stop
  // just after the semicolon, which keeps the test independent of the rest of the message.
  EXPECT_EQ(base_dir("Home", "id", env).message().substr(0, 33),
            "unknown base directory `Home`; th");
  // Without user-dirs.dirs the desktop is still ~/Desktop.
  EXPECT_EQ(*base_dir("desktop", "id", fake({{"HOME", "/home/v"}})), "/home/v/Desktop");
}

}  // namespace
}  // namespace platform::path
