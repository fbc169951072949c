// Copyright Tolvaro. Update packages from a real HTTPS server on 127.0.0.1, signed with real
// minisign keys: downloaded, verified, refused, and installed over a fake AppImage.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <set>

#include "platform/updater/service.h"
#include "service_support.h"
#include "support.h"
#include "update_support.h"

namespace {

using namespace platform::updater;
using nlohmann::json;
using test_support::TempDir;

// 8 << 20 is 8388608, and the refusal texts below spell that number out, so the two change
// together. The 2500011-byte package of the first test fits under it; the 9000000-byte bodies do
// not.
constexpr std::uint64_t kCap = 8 << 20;

// A package the installer accepts: the header of an AppImage, then `payload`.
std::string appimage(const std::string& payload) {
  // The length 11 is given because the header holds a NUL at index 7: built from the bare pointer,
  // the string would end after 7 bytes and lose the "AI\x02" marker. The literal is split because
  // E and A are hex digits, which "\x7f" and "\x00" would otherwise swallow.
  return std::string(
             "\x7f"
             "ELF\x02\x01\x01\x00"
             "AI\x02",
             11) +
         payload;
}

std::string base64(const std::string& text) {
  // GLib allocates the encoded text; the pointer frees it with g_free once the return has copied
  // it into a std::string.
  platform::GFreePtr<char> out(
      g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size()));
  return out.get();
}

// The names in a directory.
std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> out;
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), &::closedir);
  // A directory that cannot be opened never enters the loop and gives an empty set, just as an
  // empty one does.
  while (d) {
    const dirent* e = ::readdir(d.get());
    if (e == nullptr) break;
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.insert(e->d_name);
  }
  return out;
}

class UpdateInstallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One server and one pair of keys serve the whole suite. The key files lie in the server's
    // directory, beside docroot, so they last as long as the server. -W makes keys without a
    // password, so neither making a key nor signing waits for input.
    server_ = new test_support::HttpsServer();
    const std::string d = server_->dir.path();
    const std::string q = " >/dev/null 2>&1";
    // Key a is the one whose public half make_service hands to the service; key b exists to sign a
    // package that the service must refuse.
    keys_ =
        std::system(("minisign -G -W -p " + d + "/a.pub -s " + d + "/a.key" + q).c_str()) == 0 &&
        std::system(("minisign -G -W -p " + d + "/b.pub -s " + d + "/b.key" + q).c_str()) == 0;
  }
  static void TearDownTestSuite() { delete server_; }

  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works with an empty
    // port or without keys.
    ASSERT_FALSE(server_->port.empty()) << "the HTTPS test server did not start";
    ASSERT_TRUE(keys_) << "minisign could not make the test keys";
    test_support::attach_main();
    image_ = images_ / "Example.AppImage";
    // 0751 is an unusual mode, so an image that merely got a common default such as 0755 does not
    // pass for one that kept its mode.
    test_support::write_file(image_, "the old image", 0751);
  }

  // Serves `body` as docroot/name and signs it with key `key`; the signature text as a
  // manifest carries it (base64 of the .minisig file).
  static std::string publish(const std::string& name, const std::string& body,
                             const std::string& key = "a",
                             const std::string& comment = "release 1.1.0") {
    // The body has to be written first, because minisign signs the file in docroot. Serving other
    // bytes under the same name afterwards leaves the returned signature behind, which is how the
    // tampered case is made.
    server_->serve(name, body);
    const std::string file = server_->dir / ("docroot/" + name);
    const std::string sig = server_->dir / (name + ".minisig");
    // `comment` becomes the trusted comment. It stands between single quotes in a shell command,
    // so it must not contain one itself.
    std::system(("minisign -S -s " + (server_->dir / (key + ".key")) + " -m " + file + " -x " +
                 sig + " -t '" + comment + "' >/dev/null 2>&1")
                    .c_str());
    return base64(test_support::read_file(sig).value_or(""));
  }
  // The manifest announcing 1.1.0 at `url` (a path of the server, or a full address).
  void announce(const std::string& url, const std::string& signature) {
    // "drip" becomes an https address on the server's port, while a text with "://" in it is taken
    // as it is; that lets a test announce a plain http address.
    const std::string address = url.find("://") != std::string::npos ? url : server_->address(url);
    // There is one manifest, and each call overwrites it. A test therefore announces before it
    // checks, and a later check sees the latest announcement.
    server_->serve(
        "m.json",
        json{{"version", "1.1.0"},
             {"platforms", {{"linux-x86_64", {{"url", address}, {"signature", signature}}}}}}
            .dump());
  }

  std::unique_ptr<UpdaterService> make_service() { return make_service("appimage", image_); }
  // `image` replaces the APPIMAGE variable; without it the environment's is read.
  std::unique_ptr<UpdaterService> make_service(
      const std::string& bundle_type, std::optional<std::string> image,
      const std::function<void(UpdaterOptions&)>& tweak = {}) {
    UpdaterOptions o;
    o.tls = TlsFiles{server_->dir / "ca.pem", server_->dir.path()};
    // The stall tests expect this value in their text, "no data arrived for 1 s". It is far below
    // the base time, so a silent server meets the stall limit and not the overall one.
    o.download.stall_time = std::chrono::seconds(1);
    o.download.base_time = std::chrono::seconds(10);
    o.download.max_size = kCap;
    // The callback writes into the fixture's events_, so a service must not outlive the test that
    // made it.
    o.emit = [this](const std::string& webview, std::string_view name, const json& payload) {
      EXPECT_EQ(webview, "main");
      EXPECT_EQ(name, "updater://download");
      events_.push_back(payload);
    };
    // An empty string and no value differ: "" stands for a variable that is set but empty, while
    // nullopt makes the service look at the real environment.
    o.appimage = std::move(image);
    o.temp_dir = downloads_.path();
    // The tweak comes after all the defaults and before the options are moved away, so what it
    // sets wins.
    if (tweak) tweak(o);
    auto service = std::make_unique<UpdaterService>(std::move(o));
    platform::app::AppDescription d;
    // 1.0.3 is below the announced 1.1.0; otherwise the check would find no update and there would
    // be nothing to download.
    d.version = platform::semver::parse("1.0.3").value();
    d.bundle_type = bundle_type;
    // The fixture owns the handle and each call replaces it, so the tests here work with one
    // service at a time. run() passes the current handle along with the command.
    app_ = std::make_unique<platform::app::AppHandle>(test_support::make_app(std::move(d)));
    // The public key travels as base64 of the whole a.pub file, in the same way as publish()
    // encodes the signature file.
    const json settings = {
        {"endpoints", {server_->address("m.json")}},
        {"pubkey", base64(test_support::read_file(server_->dir / "a.pub").value())}};
    EXPECT_TRUE(service->init(*app_, settings).ok());
    return service;
  }
  test_support::Answer run(UpdaterService& service, const std::string& command) {
    return test_support::call_command(service, *app_, command, json::object());
  }
  // Checks (which must find the update), then runs `command`; its rejection text, or "" for
  // success.
  std::string check_then(UpdaterService& service, const std::string& command) {
    // The check comes first because it reads the manifest just announced; the download commands
    // themselves get an empty argument object and so no address.
    auto checked = run(service, "check");
    EXPECT_TRUE(checked.ok) << checked.json;
    auto answer = run(service, command);
    if (answer.ok) return "";
    // A rejection arrives as a JSON string. Parsing it takes off the quotes and escapes, so tests
    // compare plain text.
    return json::parse(answer.json).get<std::string>();
  }
  // Looks at content, mode and both directories: a leftover beside the image or in the download
  // directory fails the test even when the image itself is untouched.
  void expect_old_image_whole() {
    EXPECT_EQ(test_support::read_file(image_), "the old image");
    EXPECT_EQ(test_support::mode_of(image_), 0751u);
    EXPECT_EQ(entries(images_.path()), std::set<std::string>{"Example.AppImage"});
    EXPECT_TRUE(entries(downloads_.path()).empty()) << "the private file is gone";
  }

  static test_support::HttpsServer* server_;
  static bool keys_;
  // Both directories are new for each test. They are kept apart so that a stray file shows whether
  // the download or the install left it.
  TempDir images_, downloads_;
  std::string image_;
  std::unique_ptr<platform::app::AppHandle> app_;
  std::vector<json> events_;
};

test_support::HttpsServer* UpdateInstallTest::server_ = nullptr;
bool UpdateInstallTest::keys_ = false;

TEST_F(UpdateInstallTest, AGoodPackageReplacesTheImage) {
  const std::string package = appimage(std::string(2500000, 'n'));
  // The announced path differs from the name the package was published under, and the install must
  // succeed all the same. The signature was made over the file's bytes.
  announce("moved/good.AppImage", publish("good.AppImage", package));
  auto service = make_service();
  EXPECT_EQ(check_then(*service, "download_and_install"), "");
  EXPECT_EQ(test_support::read_file(image_), package);
  EXPECT_EQ(test_support::mode_of(image_), 0751u) << "the image keeps its mode";
  EXPECT_EQ(entries(images_.path()), std::set<std::string>{"Example.AppImage"});
  EXPECT_TRUE(entries(downloads_.path()).empty());

  // One `started`, at least one `progress` and one `finished`. The check is fatal because front()
  // and back() need a list that is not empty.
  ASSERT_GE(events_.size(), 3u);
  EXPECT_EQ(events_.front(), (json{{"event", "started"}, {"contentLength", package.size()}}));
  EXPECT_EQ(events_.back(), (json{{"event", "finished"}}));
  std::uint64_t received = 0;
  // Goes over what lies between the first and the last event. Writing i + 1 < size avoids
  // subtracting from an unsigned size.
  for (size_t i = 1; i + 1 < events_.size(); ++i) {
    EXPECT_EQ(events_[i]["event"], "progress");
    received += events_[i]["chunkLength"].get<std::uint64_t>();
  }
  // The chunk lengths are increments and not running totals: together they must give 11 + 2500000
  // = 2500011, the same number `started` announced.
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(json::parse(run(*service, "install").json),
            "there is no downloaded update to install: download it first")
      << "the package was used up";

  // The same in two steps.
  test_support::write_file(image_, "the old image", 0751);
  EXPECT_EQ(check_then(*service, "download"), "");
  EXPECT_EQ(test_support::read_file(image_), "the old image") << "a download installs nothing";
  // No new check is needed here: `install` uses the package that the `download` before it fetched
  // and kept.
  EXPECT_TRUE(run(*service, "install").ok);
  EXPECT_EQ(test_support::read_file(image_), package);
}

TEST_F(UpdateInstallTest, RefusedPackagesLeaveTheOldImageWhole) {
  const std::string package = appimage("the new image");
  // This signature is valid for pkg.AppImage and is reused in the cases that must fail during the
  // download, so their errors cannot be blamed on a bad signature.
  const std::string good = publish("pkg.AppImage", package);
  std::string trusted;
  {
    // The signature with its trusted comment changed: the global signature no longer covers it.
    platform::GFreePtr<guchar> raw;
    gsize size = 0;
    raw.reset(g_base64_decode(good.c_str(), &size));
    std::string text(reinterpret_cast<const char*>(raw.get()), size);
    // The leading newline ties the match to the start of a line. Without it the search would stop
    // inside "untrusted comment: " on the first line.
    auto start = text.find("\ntrusted comment: ");  // not the untrusted one, which no key covers
    // Starts one past `start`, which is itself a newline and would otherwise be found again.
    auto end = text.find('\n', start + 1);
    // Only the comment's line is swapped; substr(end) keeps the newline and the global signature
    // after it. The signature over the package stays valid, so the refusal must come from the
    // comment.
    trusted = base64(text.substr(0, start) + "\ntrusted comment: release 9.9.9" + text.substr(end));
  }
  const std::string tampered_sig = publish("tampered.AppImage", package);
  // Replaces the served file after it was signed. The new body has the same length and differs in
  // its last letter alone, so no size check can catch it.
  server_->serve("tampered.AppImage", appimage("the new imagE"));
  const std::string other_key = publish("other.AppImage", package, "b");
  const std::string not_downloaded = "the update could not be downloaded: ";
  const std::string refused = "the update package was refused and removed: ";
  struct Case {
    std::string url;
    std::string signature;
    std::string error;  // the text, or its beginning when it ends in "..."
  };
  // The rows with `refused` get the whole package and fail on its signature; those with
  // `not_downloaded` fail before a whole package is there. Both 9000000-byte bodies exceed 8388608
  // and must give the same text.
  const Case cases[] = {
      {"tampered.AppImage", tampered_sig, refused + "signature verification failed"},
      {"other.AppImage", other_key, refused + "the signature was made with another key..."},
      {"pkg.AppImage", trusted, refused + "the trusted comment's signature does not verify"},
      {"pkg.AppImage", "not a signature", refused + "invalid signature..."},
      {"partial", good, not_downloaded + "the connection broke off before the end..."},
      {"bytes/9000000", good,
       not_downloaded + "the package is larger than the limit of 8388608 bytes"},
      {"chunked/9000000", good,
       not_downloaded + "the package is larger than the limit of 8388608 bytes"},
      {"stall-body", good, not_downloaded + "no data arrived for 1 s"},
      {"status/404", good, not_downloaded + "the server answered with status 404"},
      {"http://127.0.0.1:" + server_->port + "/pkg.AppImage", good,
       not_downloaded + "error sending request for url (http://127.0.0.1:" + server_->port +
           "/pkg.AppImage)"},
  };
  // One service goes through all the cases, so each failure must also leave it able to check and
  // download again.
  auto service = make_service();
  for (const auto& c : cases) {
    announce(c.url, c.signature);
    std::string error = check_then(*service, "download_and_install");
    if (c.error.ends_with("...")) {
      // Drops the three dots and compares the beginning alone, for errors whose tail is not fixed
      // here.
      EXPECT_TRUE(error.starts_with(c.error.substr(0, c.error.size() - 3)))
          << c.url << ": " << error;
    } else {
      EXPECT_EQ(error, c.error) << c.url;
    }
    expect_old_image_whole();
    // A package that failed must not be kept: a later `install` has to answer as if nothing had
    // ever been downloaded.
    EXPECT_EQ(json::parse(run(*service, "install").json),
              "there is no downloaded update to install: download it first")
        << c.url;
  }
}

TEST_F(UpdateInstallTest, AServerThatDripsMeetsTheOverallLimit) {
  announce("drip", publish("pkg.AppImage", appimage("x")));
  // A second, plus what the length takes at a rate far above the server's.
  auto service = make_service("appimage", image_, [](UpdaterOptions& o) {
    // With 2^30 bytes a second, even the 8388608-byte cap adds just 1/128 s, so the overall limit
    // is about one second. The expected text is not the stall text: the drip has to keep the 1 s
    // stall limit from firing first.
    o.download.base_time = std::chrono::seconds(1);
    o.download.slowest_rate = std::uint64_t{1} << 30;
  });
  EXPECT_EQ(check_then(*service, "download_and_install"),
            "the update could not be downloaded: it took longer than the time limit");
  expect_old_image_whole();
}

TEST_F(UpdateInstallTest, OneDownloadAtATime) {
  // The stalled body keeps the first download open until the 1 s stall limit ends it. The other
  // commands have to be answered within that time.
  announce("stall-body", publish("pkg.AppImage", appimage("x")));
  auto service = make_service();
  ASSERT_TRUE(run(*service, "check").ok);
  // Empty until the reply comes, then its success flag and text. The reply shares ownership, so
  // the slot is still there whenever it is called.
  auto first = std::make_shared<std::optional<std::pair<bool, std::string>>>();
  // The call is built by hand because run() returns with the answer, and this test needs to go on
  // while the answer is still outstanding.
  platform::ipc::Call call{"download",
                           "plugin:updater|download",
                           platform::args::Payload::json(json::object()),
                           "main",
                           "main",
                           {},
                           *app_,
                           platform::ipc::Reply([first](bool ok, std::string text) {
                             first->emplace(ok, std::move(text));
                           })};
  // True says that the command was taken on, not that it is finished; the outcome goes to the
  // reply above.
  ASSERT_TRUE(service->handle_command(call));
  for (const char* command : {"download", "download_and_install", "install"}) {
    auto second = run(*service, command);
    EXPECT_EQ(json::parse(second.json), "an update is already being downloaded or installed")
        << command;
  }
  // Runs the main loop until the reply has come. The assertion is fatal because the next line
  // reads the optional.
  ASSERT_TRUE(test_support::pump_until([&] { return first->has_value(); }));
  EXPECT_EQ(json::parse((*first)->second),
            "the update could not be downloaded: no data arrived for 1 s");
  announce("pkg.AppImage", publish("pkg.AppImage", appimage("x")));
  // The failed download must have given up its hold, or this one would be rejected as already
  // running.
  EXPECT_EQ(check_then(*service, "download"), "") << "the next one may start";
}

TEST_F(UpdateInstallTest, InstallingNeedsTheRunningAppImage) {
  announce("pkg.AppImage", publish("pkg.AppImage", appimage("x")));
  const std::string not_installed = "the update could not be installed: ";
  struct Case {
    std::string bundle;
    std::optional<std::string> image;
    std::string error;
  };
  // A vector and not an array, because one more case is added below when the environment allows
  // it.
  std::vector<Case> cases = {
      {"deb", image_,
       not_installed + "installing is only supported for AppImage bundles, and this program is "
                       "a `deb` bundle"},
      {"", image_,
       not_installed + "installing is only supported for AppImage bundles, and this program "
                       "records no bundle type"},
      {"appimage", images_.path(),
       not_installed + "the running image `" + images_.path() +
           "` (APPIMAGE) is not a regular file"},
      {"appimage", images_ / "missing.AppImage",
       not_installed + "the running image `" + (images_ / "missing.AppImage") +
           "` (APPIMAGE): No such file or directory (os error 2)"},
      {"appimage", "",
       not_installed + "the APPIMAGE variable is not set, so the running image is unknown"},
  };
  // With nullopt the service reads the real APPIMAGE, so the expected text holds only where the
  // tests run without that variable.
  if (std::getenv("APPIMAGE") == nullptr) {
    cases.push_back({"appimage", std::nullopt,
                     not_installed + "the APPIMAGE variable is not set, so the running image is "
                                     "unknown"});
  }
  for (const auto& c : cases) {
    auto service = make_service(c.bundle, c.image);
    // The events gather over the whole test, so they are cleared to judge each case alone.
    events_.clear();
    EXPECT_EQ(check_then(*service, "download_and_install"), c.error) << c.bundle;
    // Not even `started` may appear: an install that cannot succeed must be rejected before the
    // package is fetched.
    EXPECT_TRUE(events_.empty()) << "nothing was downloaded for " << c.error;
    expect_old_image_whole();
  }
}

// The installer itself, in a child that is killed while it writes the new image.
TEST(AppImageInstall, AKillWhileWritingLeavesTheOldImageWhole) {
  TempDir dir;
  const std::string image = dir / "App.AppImage";
  const std::string package = appimage(std::string(3 << 20, 'p'));
  test_support::write_file(image, "the old image", 0755);
  test_support::write_file(dir / "package", package);
  const std::set<std::string> before = entries(dir.path());
  // The pipe tells the parent when the child has written its first block, so the kill needs no
  // guess about timing.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    int package_fd = ::open((dir / "package").c_str(), O_RDONLY);
    InstallHooks hooks;
    // The hook never returns, so the child stays in the middle of its install until it is killed.
    // The loop is there because pause() comes back after a handled signal.
    hooks.after_block = [&](std::uint64_t) {
      [[maybe_unused]] auto n = ::write(fds[1], "w", 1);  // the first block is written
      for (;;) ::pause();
    };
    (void)install_appimage(package_fd, package.size(), image, hooks);
    ::_exit(0);
  }
  ::close(fds[1]);
  char mark = 0;
  // Blocks until the mark comes. The parent has closed its own write end, so a child that ends
  // early gives end of file and a result of 0 instead of a wait without end.
  ASSERT_EQ(::read(fds[0], &mark, 1), 1) << "the child never wrote";
  ::close(fds[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Shows that the child died by a signal and did not finish its install. waitpid has returned by
  // now, so nothing else touches the files while they are compared.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(test_support::read_file(image), "the old image");
  EXPECT_EQ(entries(dir.path()), before) << "the half-written image had no name";

  // Uninterrupted, the same install puts the package in place with the old mode.
  platform::updater::UniqueFd fd(::open((dir / "package").c_str(), O_RDONLY));
  // Runs in the same directory as the killed attempt, so it also shows that nothing left behind
  // gets in the way.
  auto installed = install_appimage(fd.get(), package.size(), image);
  ASSERT_TRUE(installed.ok()) << installed.message();
  EXPECT_EQ(test_support::read_file(image), package);
  EXPECT_EQ(test_support::mode_of(image), 0755u);
  EXPECT_EQ(entries(dir.path()), before);
}

// The new image is the installing user's unless it may keep the old owner, so set-ID bits go
// with it only when owner and group stay: a set-user-ID image of root, replaced by a user, must
// not become a program that runs as that user for everyone.
TEST(AppImageInstall, SetIdBitsStayOnlyWithTheOwner) {
  // Giving a file to another user needs root, and so does the switch to nobody in the child.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as another user";
  struct Case {
    uid_t old_owner;
    bool as_nobody;  // the installing process
    uid_t new_owner;
    mode_t new_mode;
    const char* why;
  };
  // In the first row nobody (65534) cannot make the new file root's, so it becomes nobody's own
  // and 06755 loses its 06000, leaving 0755. In the other two the owner stays, and the full 06755
  // must too.
  const Case cases[] = {
      {0, true, 65534, 0755, "root's set-ID image replaced by nobody"},
      {65534, false, 65534, 06755, "root replacing nobody's image keeps its owner and mode"},
      {65534, true, 65534, 06755, "the owner replacing its own image"},
  };
  const std::string package = appimage("the new image");
  for (const Case& c : cases) {
    // Opened to everyone on the next line, since the process running as nobody must create and
    // rename files in it.
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const std::string image = dir / "App.AppImage";
    test_support::write_file(image, "the old image");
    ASSERT_EQ(::chown(image.c_str(), c.old_owner, c.old_owner), 0);
    // Must come after the chown, because Linux clears the set-ID bits of an executable when its
    // owner changes.
    ASSERT_EQ(::chmod(image.c_str(), 06755), 0);
    test_support::write_file(dir / "package", package);
    // The install runs in a child so that the test process stays root for the next case and for
    // the checks; the outcome comes back as text.
    std::string outcome = test_support::run_in_child(
        [&] {
          platform::updater::UniqueFd fd(::open((dir / "package").c_str(), O_RDONLY));
          auto installed = install_appimage(fd.get(), package.size(), image);
          return installed ? std::string("installed") : installed.message();
        },
        c.as_nobody);
    ASSERT_EQ(outcome, "installed") << c.why;
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    EXPECT_EQ(test_support::read_file(image), package) << c.why;
    EXPECT_EQ(st.st_uid, c.new_owner) << c.why;
    // The mask removes the file type and keeps the set-ID and sticky bits, which 0777 would hide.
    EXPECT_EQ(st.st_mode & 07777, c.new_mode) << c.why;
  }
}

TEST(AppImageInstall, APackageThatIsNoAppImageIsNotWritten) {
  TempDir dir;
  const std::string image = dir / "App.AppImage";
  test_support::write_file(image, "the old image", 0755);
  // An archive's header, nothing at all, and a file that begins like an ELF program but lacks the
  // "AI\x02" marker at offset 8. The installer is called directly, so the refusal is its own and
  // owes nothing to a signature.
  for (const std::string& body : {std::string("PK\x03\x04 an archive"), std::string(),
                                  std::string("\x7f"
                                              "ELF but no AppImage")}) {
    test_support::write_file(dir / "package", body);
    platform::updater::UniqueFd fd(::open((dir / "package").c_str(), O_RDONLY));
    auto installed = install_appimage(fd.get(), body.size(), image);
    EXPECT_EQ(installed.message(),
              "the update could not be installed: the package is not an AppImage");
    EXPECT_EQ(test_support::read_file(image), "the old image");
  }
}

// The limit is the base time plus size / rate: 10000 bytes at 1000 a second add 10 s to 120. With
// no length known, the cap of 50000 counts as the size and adds 50 s, which gives 170.
TEST(DownloadLimits, TheOverallLimitScalesWithTheSize) {
  DownloadLimits limits;
  limits.base_time = std::chrono::seconds(120);
  limits.slowest_rate = 1000;
  limits.max_size = 50000;
  EXPECT_EQ(download_time_limit(limits, 0), std::chrono::seconds(120));
  EXPECT_EQ(download_time_limit(limits, 10000), std::chrono::seconds(130));
  EXPECT_EQ(download_time_limit(limits, std::nullopt), std::chrono::seconds(170))
      << "without a length, the cap";
}

}  // namespace
