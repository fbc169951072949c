// Copyright Tolvaro. The update check against a real HTTPS server on 127.0.0.1, trusted through a
// CA that the test makes with openssl.
#include "platform/updater/checker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "bus_support.h"
#include "platform/updater/service.h"
#include "service_support.h"
#include "support.h"
#include "update_support.h"

namespace {

using namespace platform::updater;
using test_support::TempDir;
using test_support::write_file;

// Runs the checker against one HTTPS server shared by the whole suite. A test puts files into the
// server's docroot with serve(), builds endpoints from paths with config(), and gets the outcome
// of a single check from check().
class UpdateCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GoogleTest calls this once before the suite's first test. UpdaterServiceTest inherits it, so
    // that suite gets a server and a port of its own, and the static members then refer to the new
    // one.
    server_ = new test_support::HttpsServer();
    // The directory belongs to the server and goes with it; dir_ merely points to it and must not
    // be deleted.
    dir_ = &server_->dir;
    port_ = server_->port;
  }
  static void TearDownTestSuite() {
    delete server_;
    dir_ = nullptr;
  }
  // An empty port marks a failed start. The fatal assertion in SetUp makes GoogleTest skip the
  // test body, so no test runs against an address without a port.
  void SetUp() override { ASSERT_FALSE(port_.empty()) << "the HTTPS test server did not start"; }

  static std::string address(const std::string& path) {
    return "https://127.0.0.1:" + port_ + "/" + path;
  }
  static void serve(const std::string& name, const std::string& body) {
    // Serving a name again replaces its content, which lets one endpoint announce different
    // versions over time.
    write_file(*dir_ / ("docroot/" + name), body);
  }
  static CheckerConfig config(const std::vector<std::string>& paths,
                              const std::string& current = "1.0.3") {
    CheckerConfig c;
    // Endpoints keep the order of the given paths, and the order decides which one the checker
    // asks first.
    for (const auto& p : paths) c.endpoints.push_back(platform::url::parse(address(p)).value());
    c.current_version = platform::semver::parse(current).value();
    c.bundle_type = "appimage";
    c.tls.ca_file = *dir_ / "ca.pem";
    c.tls.ca_path = dir_->path();
    // One second keeps the stalling cases short; a route that pauses longer than this between
    // bytes counts as stalled.
    c.limits.stall_time = std::chrono::seconds(1);
    return c;
  }
  static platform::Result<std::optional<Update>> check(CheckerConfig c) {
    auto checker = Checker::create(std::move(c));
    // A configuration error from create() comes back in the same form as an error from the check,
    // so tests compare the message either way.
    if (!checker) return checker.error();
    return checker->check();
  }
  static platform::Result<std::optional<Update>> check(const std::vector<std::string>& paths,
                                                       const std::string& current = "1.0.3") {
    return check(config(paths, current));
  }
  static std::string manifest(const std::string& version, const std::string& extra = "") {
    // `extra` is pasted directly behind the version's closing quote, so it has to begin with a
    // comma: ,"notes":"Fixes" gives {"version":"1.1.0","notes":"Fixes","platforms":... The entry
    // has no bundle suffix, so a checker for an appimage reaches it as its second choice.
    return R"({"version":")" + version + R"(")" + extra +
           R"(,"platforms":{"linux-x86_64":{"url":"https://dl.example/p","signature":"s"}}})";
  }

  static TempDir* dir_;
  static test_support::HttpsServer* server_;
  static std::string port_;
};

TempDir* UpdateCheckTest::dir_ = nullptr;
test_support::HttpsServer* UpdateCheckTest::server_ = nullptr;
std::string UpdateCheckTest::port_;

constexpr const char* kNoManifest = "Could not fetch a valid release JSON from the remote";
constexpr const char* kBadBody = "error decoding response body";

TEST_F(UpdateCheckTest, StatusesAndBodies) {
  serve("newer.json", manifest("1.1.0", R"(,"notes":"Fixes")"));
  serve("empty.json", "");
  serve("page.html", "<!doctype html><html><body>Not JSON</body></html>");
  serve("bad.json", R"({"version": "1.1.0",)");
  auto newer = check({"newer.json"});
  ASSERT_TRUE(newer.ok()) << newer.message();
  ASSERT_TRUE(newer->has_value());
  EXPECT_EQ((*newer)->version_text(), "1.1.0");
  EXPECT_EQ((*newer)->notes, "Fixes");
  EXPECT_EQ((*newer)->download_url.serialize(), "https://dl.example/p");

  // Status 204 is a successful answer that means no update, so the result is ok but empty.
  auto no_content = check({"status/204"});
  ASSERT_TRUE(no_content.ok());
  EXPECT_FALSE(no_content->has_value());

  struct Case {
    const char* path;
    const char* error;
  };
  // Two kinds of failure are kept apart. A status that is not a success gives the text about a
  // missing release JSON, whatever the body; a body that is empty, not JSON, cut off or incomplete
  // gives the decoding text.
  for (const Case& c :
       {Case{"status/404", kNoManifest}, Case{"status/500", kNoManifest},
        Case{"status/302", kNoManifest}, Case{"empty.json", kBadBody}, Case{"page.html", kBadBody},
        Case{"bad.json", kBadBody}, Case{"partial", kBadBody}}) {
    auto result = check({c.path});
    ASSERT_FALSE(result.ok()) << c.path;
    EXPECT_EQ(result.message(), c.error) << c.path;
  }
}

TEST_F(UpdateCheckTest, VersionComparisonAndTheAnnouncedText) {
  struct Case {
    const char* announced;
    std::optional<std::string> update;
  };
  // The running version is 1.0.3. Leading v letters are dropped from the announced text. Build
  // metadata takes part in the comparison, unlike in SemVer precedence, so 1.0.3+1 is newer than
  // 1.0.3. A pre-release of a higher version is offered, while 1.0.3-rc.1 ranks below 1.0.3 and is
  // not.
  const Case cases[] = {
      {"1.0.3", std::nullopt},
      {"v1.1.0", "1.1.0"},
      {"vv1.1.0", "1.1.0"},
      {"1.0.3+1", "1.0.3+1"},
      {"1.1.0-beta.1", "1.1.0-beta.1"},
      {"1.0.3-rc.1", std::nullopt},
      {"1.0.2", std::nullopt},
      {"2.0.0+build.5", "2.0.0+build.5"},
  };
  for (const auto& c : cases) {
    serve("v.json", manifest(c.announced));
    auto result = check({"v.json"});
    ASSERT_TRUE(result.ok()) << c.announced << ": " << result.message();
    // This has to be fatal: the lines below read the update and need one to be there.
    ASSERT_EQ(result->has_value(), c.update.has_value()) << c.announced;
    if (c.update) {
      EXPECT_EQ((*result)->version_text(), *c.update);
    }
  }
  // As numbers 2 is less than 10, so there is no update; compared as text, "2" would come after
  // "10" and one would be offered.
  serve("v.json", manifest("1.0.3+2"));
  EXPECT_FALSE(check({"v.json"}, "1.0.3+10")->has_value()) << "numeric build identifiers";
}

TEST_F(UpdateCheckTest, ManifestFaultsAreReportedWhetherOrNotTheVersionIsNewer) {
  // All three manifests announce 1.0.0, which is older than the running 1.0.3. They still give
  // errors and not "no update", so the faults are found before the versions decide the outcome.
  serve(
      "elsewhere.json",
      R"({"version":"1.0.0","platforms":{"darwin-x86_64":{"url":"https://d/x","signature":"s"}}})");
  serve("nourl.json", R"({"version":"1.0.0"})");
  // The entry for this platform is complete; the signature is missing from the Windows one. A
  // fault in an entry that is not needed still rejects the manifest.
  serve("nosig.json", R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://d/x"},)"
                      R"("linux-x86_64":{"url":"https://d/y","signature":"s"}}})");
  // The message shows the lookup order: first the key with the bundle type, then the plain
  // platform key.
  EXPECT_EQ(check({"elsewhere.json"}).message(),
            "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were "
            "found in the response `platforms` object");
  EXPECT_EQ(check({"nourl.json"}).message(), "the `url` field was not set on the updater response");
  EXPECT_EQ(check({"nosig.json"}).message(), "missing field `signature`");
}

TEST_F(UpdateCheckTest, EndpointsAreTriedInOrderAndRememberTheLastFault) {
  serve("good.json", manifest("1.1.0"));
  serve("nourl.json", R"({"version":"1.1.0"})");
  serve("empty.json", "");
  const std::string closed = "https://127.0.0.1:1/latest.json";
  auto unreachable_config = config({"status/404"});
  // The closed port is put in front of the 404 endpoint. The message is still the connection
  // error, so a bad status moves on to the next endpoint without replacing a fault remembered
  // earlier.
  unreachable_config.endpoints.insert(unreachable_config.endpoints.begin(),
                                      platform::url::parse(closed).value());
  EXPECT_EQ(check(unreachable_config).message(), "error sending request for url (" + closed + ")");

  EXPECT_TRUE(check({"status/404", "good.json"})->has_value());
  EXPECT_TRUE(check({"nourl.json", "good.json"})->has_value()) << "a later manifest wins";
  // The same rule with a manifest fault: the 500 that follows does not hide the missing url.
  EXPECT_EQ(check({"nourl.json", "status/500"}).message(),
            "the `url` field was not set on the updater response");
  EXPECT_FALSE(check({"status/204", "good.json"})->has_value()) << "204 stops at once";
  EXPECT_EQ(check({"empty.json", "good.json"}).message(), kBadBody) << "a bad body stops at once";

  // Having no endpoints is reported by create(), before any check can run.
  EXPECT_EQ(Checker::create(CheckerConfig{}).error().message,
            "Updater does not have any endpoints set.");
}

TEST_F(UpdateCheckTest, RequestHeadersAndPlaceholders) {
  // config() parses this address with the placeholders still in it, so they have to be recognised
  // in a parsed URL, in the path as well as in the query.
  auto endpoint = "echo/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}";
  auto c = config({endpoint}, "1.0.3+5");
  auto checker = Checker::create(c).value();
  auto request = checker.request_address(c.endpoints[0]);
  ASSERT_TRUE(request.ok());
  // The plus sign of 1.0.3+5 is written as %2B, since a bare plus in a query is often read as a
  // space.
  EXPECT_EQ(request->serialize(), address("echo/linux/x86_64/1.0.3%2B5?b=appimage"));

  auto result = checker.check();
  ASSERT_TRUE(result.ok()) << result.message();
  ASSERT_TRUE(result->has_value());
  // The echo route returns a manifest whose notes repeat what the server received, joined by bars.
  // This checks the request as sent, not just the address as built.
  EXPECT_EQ((*result)->notes, "application/json|" + std::string(kUserAgent) +
                                  "|/echo/linux/x86_64/1.0.3%2B5?b=appimage");

  c.bundle_type = "";
  // An empty bundle type becomes the word unknown, so the query parameter keeps a value.
  EXPECT_EQ(Checker::create(c)->request_address(c.endpoints[0])->query, "b=unknown");
}

TEST_F(UpdateCheckTest, SlowHugeAndRedirectingServersAreBounded) {
  const auto sending = [](const std::string& path) {
    return "error sending request for url (" + address(path) + ")";
  };
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(check({"stall"}).message(), sending("stall"));
  // A stall after the body has begun is reported as a sending error too, not as a bad body.
  EXPECT_EQ(check({"stall-body"}).message(), sending("stall-body"));
  // Each ends about a second after its last byte, not after libcurl's averaging window.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // A server that drips a byte now and then, inside the stall limit, meets the overall limit.
  auto drip = config({"drip"});
  // The drip never pauses long enough for the one-second stall limit, so the total limit of two
  // seconds is what ends it. The bound of six seconds below leaves room for a slow machine.
  drip.limits.total_time = std::chrono::seconds(2);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(check(std::move(drip)).message(), sending("drip"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));

  // The cap is 1048576 bytes, or 1024 times 1024, and is inclusive. One byte more ends the
  // transfer with a sending error.
  EXPECT_TRUE(check({"bytes/1048576"})->has_value()) << "a body of exactly the cap";
  EXPECT_EQ(check({"bytes/1048577"}).message(), sending("bytes/1048577"));

  serve("manifest.json", manifest("1.1.0"));
  // Ten redirects are followed to a manifest; the eleventh makes the request fail.
  EXPECT_TRUE(check({"redirect/10"})->has_value());
  EXPECT_EQ(check({"redirect/11"}).message(), sending("redirect/11"));
}

TEST_F(UpdateCheckTest, ServerCertificatesAreVerified) {
  serve("good.json", manifest("1.1.0"));
  auto untrusted = config({"good.json"});
  untrusted.tls = TlsFiles{};  // the system's CAs, none of which signed the test server's
  EXPECT_EQ(check(untrusted).message(),
            "error sending request for url (" + address("good.json") + ")");
  // Nothing but this flag changes between the two checks, so the certificate is what stopped the
  // first one.
  untrusted.accept_invalid_certs = true;
  EXPECT_TRUE(check(untrusted)->has_value());

  // The test CA only in a hashed directory, and a certificate file that does not exist: the
  // directory alone must serve.
  const std::string hashed = *dir_ / "hashed";
  // OpenSSL finds a CA in a directory by a file name made from the hash of its subject. `openssl
  // rehash` creates those names; the copied ca.pem would not be found by its own name.
  ASSERT_EQ(std::system(("mkdir -p " + hashed + " && cp " + (*dir_ / "ca.pem") + " " + hashed +
                         " && openssl rehash " + hashed + " >/dev/null 2>&1")
                            .c_str()),
            0);
  auto by_directory = config({"good.json"});
  by_directory.tls = TlsFiles{*dir_ / "missing.pem", hashed};
  auto found = check(by_directory);
  ASSERT_TRUE(found.ok()) << found.message();
  EXPECT_TRUE(found->has_value());

  // address() builds https addresses, so the configuration starts without endpoints and the http
  // one is added by hand.
  auto plain = config({});
  plain.endpoints.push_back(
      platform::url::parse("http://127.0.0.1:" + port_ + "/good.json").value());
  EXPECT_FALSE(check(plain).ok()) << "plain http is refused without the insecure flag";
}

TEST(TlsFiles, EnvironmentOrDefaults) {
  // The environment changes in a single-threaded child, never under running threads.
  std::string report = test_support::run_in_child(
      [] {
        ::unsetenv("SSL_CERT_FILE");
        ::unsetenv("SSL_CERT_DIR");
        // The defaults are read after both variables are unset, so values inherited from the
        // caller's environment cannot affect them.
        auto defaults = TlsFiles::from_environment();
        ::setenv("SSL_CERT_FILE", "/tmp/ca.pem", 1);
        ::setenv("SSL_CERT_DIR", "/tmp/certs", 1);
        auto set = TlsFiles::from_environment();
        // The child can hand back just one string, so the four paths are joined with spaces and
        // compared in one piece.
        return defaults.ca_file + " " + defaults.ca_path + " " + set.ca_file + " " + set.ca_path;
      },
      false);
  EXPECT_EQ(report, "/etc/ssl/certs/ca-certificates.crt /etc/ssl/certs /tmp/ca.pem /tmp/certs");
}

namespace service_tests {

using platform::updater::UpdaterOptions;
using platform::updater::UpdaterService;

platform::app::AppDescription description() {
  platform::app::AppDescription d;
  d.product_name = "Example App";
  d.version = platform::semver::parse("1.0.3").value();
  // The bundle type makes the service look for linux-x86_64-appimage before linux-x86_64, as the
  // checker tests do through config().
  d.bundle_type = "appimage";
  return d;
}

class UpdaterServiceTest : public UpdateCheckTest {
 protected:
  void SetUp() override {
    // The base class checks that the server started; a derived SetUp replaces it, so it has to be
    // called here.
    UpdateCheckTest::SetUp();
    test_support::attach_main();  // the service answers on the main loop
  }
  UpdaterOptions options() const {
    UpdaterOptions o;
    // Options carry what the settings do not, here the test's CA. Endpoints and the public key
    // reach the service through the settings given to init().
    o.tls = TlsFiles{*dir_ / "ca.pem", dir_->path()};
    return o;
  }
  nlohmann::json settings(const std::vector<std::string>& endpoints) const {
    return {{"active", true}, {"dialog", true}, {"endpoints", endpoints}, {"pubkey", "a2V5"}};
  }
  platform::app::AppHandle app_ = test_support::make_app(description());
};

TEST_F(UpdaterServiceTest, CheckAnswersTheUpdatesMetadataOrNull) {
  serve("svc.json", manifest("1.1.0", R"(,"notes":"Line 1\n\"quoted\" \u00fc","pub_date":)"
                                      R"("2024-05-01T10:00:00Z")"));
  UpdaterService service(options());
  ASSERT_TRUE(service.init(app_, settings({address("svc.json")})).ok());
  test_support::Answer answer = test_support::call_command(service, app_, "check", {});
  ASSERT_TRUE(answer.ok) << answer.json;
  auto metadata = nlohmann::json::parse(answer.json);
  EXPECT_EQ(metadata["currentVersion"], "1.0.3");
  EXPECT_EQ(metadata["version"], "1.1.0");
  EXPECT_EQ(metadata["notes"], "Line 1\n\"quoted\" \xc3\xbc");
  EXPECT_EQ(metadata["pubDate"], "2024-05-01T10:00:00Z");
  EXPECT_EQ(metadata["url"], "https://dl.example/p");
  EXPECT_EQ(metadata["signature"], "s");

  // The same service now sees the running version announced. The null answer also drops the update
  // that the first check had found, which is why the downloads below are refused.
  serve("svc.json", manifest("1.0.3"));
  EXPECT_EQ(test_support::call_command(service, app_, "check", {}).json, "null");
  // Without an update found there is nothing to download or install.
  const std::pair<const char*, const char*> refusals[] = {
      {"download", "there is no update to download: check for one first"},
      {"download_and_install", "there is no update to download: check for one first"},
      {"install", "there is no downloaded update to install: download it first"},
  };
  for (const auto& [command, text] : refusals) {
    test_support::Answer refused = test_support::call_command(service, app_, command, {});
    // These commands exist and are rejected; rollback below is not known to the service and stays
    // unhandled.
    EXPECT_TRUE(refused.handled) << command;
    EXPECT_FALSE(refused.ok) << command;
    EXPECT_EQ(refused.json, nlohmann::json(text).dump()) << command;
  }
  EXPECT_FALSE(test_support::call_command(service, app_, "rollback", {}).handled);
}

TEST_F(UpdaterServiceTest, ChecksAtTheSameTimeShareOneRequest) {
  auto o = options();
  // The stalled request lasts about a second, long enough for the other callers to arrive while it
  // is still under way.
  o.limits.stall_time = std::chrono::seconds(1);
  UpdaterService service(o);
  ASSERT_TRUE(service.init(app_, settings({address("stall")})).ok());
  // The counter belongs to the server that the suite shares, so the test compares it with its
  // value before the checks.
  const int before = server_->requests_for("/stall");
  std::vector<std::string> outcomes;
  for (int i = 0; i < 3; ++i) {
    service.check([&outcomes](platform::Result<std::optional<Update>> outcome) {
      outcomes.push_back(outcome ? "update" : outcome.message());
    });
  }
  // A caller on another thread joins too.
  std::thread([&service, &outcomes] {
    service.check([&outcomes](platform::Result<std::optional<Update>> outcome) {
      outcomes.push_back(outcome ? "update" : outcome.message());
    });
  }).join();
  // Callbacks run on the main loop, which this thread pumps, so the vector needs no lock. They
  // refer to local variables, so the test must wait for all four before it goes on.
  ASSERT_TRUE(test_support::pump_until([&] { return outcomes.size() == 4; }));
  for (const auto& outcome : outcomes) {
    EXPECT_EQ(outcome, "error sending request for url (" + address("stall") + ")");
  }
  EXPECT_EQ(server_->requests_for("/stall") - before, 1) << "one request for all four";

  // Once it has ended, the next check makes a request of its own.
  serve("fresh.json", manifest("1.1.0"));
  UpdaterService fresh(options());
  ASSERT_TRUE(fresh.init(app_, settings({address("fresh.json")})).ok());
  int found = 0;
  for (int round = 0; round < 2; ++round) {
    bool done = false;
    fresh.check([&](platform::Result<std::optional<Update>> outcome) {
      found += outcome && outcome->has_value() ? 1 : 0;
      done = true;
    });
    // Waiting for each check to end before the next begins keeps them from being joined: two
    // rounds make two requests.
    ASSERT_TRUE(test_support::pump_until([&] { return done; }));
  }
  EXPECT_EQ(found, 2);
  EXPECT_EQ(server_->requests_for("/fresh.json"), 2);
}

TEST_F(UpdaterServiceTest, SettingsDecideWhetherTheServiceStartsAndWhatACheckCanDo) {
  UpdaterService insecure(options());
  // An endpoint with plain http already fails at init(), with the service never started.
  auto refused = insecure.init(app_, settings({"http://127.0.0.1:" + port_ + "/svc.json"}));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(),
            "The configured updater endpoint must use a secure protocol like `https`.");

  UpdaterService keyless(options());
  // The endpoint is fine here, but the settings have no pubkey, and init() fails without one.
  EXPECT_FALSE(keyless.init(app_, {{"endpoints", {address("svc.json")}}}).ok());

  UpdaterService no_endpoints(options());
  // Missing endpoints do not stop the service from starting. The error comes later, from checker()
  // and as the rejection of the page's check command.
  ASSERT_TRUE(no_endpoints.init(app_, {{"pubkey", "a2V5"}}).ok());
  EXPECT_EQ(no_endpoints.checker().error().message, "Updater does not have any endpoints set.");
  test_support::Answer answer = test_support::call_command(no_endpoints, app_, "check", {});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, "\"Updater does not have any endpoints set.\"");
}

}  // namespace service_tests

}  // namespace
