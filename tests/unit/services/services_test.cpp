// Copyright Tolvaro. The services as the application holds them: init from the application's
// description and settings, and their page commands with the channel's texts.
#include <gtest/gtest.h>

#include "bus_support.h"
#include "platform/autostart/service.h"
#include "platform/base/json.h"
#include "platform/base/syserror.h"
#include "platform/notification/service.h"
#include "platform/opener/service.h"
#include "service_support.h"
#include "support.h"

namespace {

using test_support::Answer;
using test_support::call_command;
using test_support::EnvGuard;
using test_support::TempDir;

// The product name holds a space on purpose of the checks below: it becomes part of a file name
// and of a desktop entry, where both must keep it.
platform::app::AppDescription description() {
  platform::app::AppDescription d;
  d.identifier = "org.example.app";
  d.product_name = "Example App";
  d.version = platform::semver::parse("1.0.3").value();
  d.page_global_name = "examplePage";
  return d;
}

TEST(AutostartService, PageCommandsSwitchTheEntryNamedAfterTheProduct) {
  TempDir home;
  ::mkdir((home / ".config").c_str(), 0755);
  // HOME points into the temporary directory, so the entry is written there and not in the real
  // user's configuration. Just .config exists at this point; the service has to make the autostart
  // directory below it. The guards are declared after the directory and so restore the variables
  // before it is removed.
  EnvGuard home_env("HOME", home.path());
  // The image path contains a space, so the Exec line has to quote it; the argument --minimized
  // follows outside the quotes.
  EnvGuard image("APPIMAGE", "/opt/Example App.AppImage");
  auto app = test_support::make_app(description());
  platform::autostart::AutostartService service({"--minimized"});
  ASSERT_TRUE(service.init(app, nullptr).ok());

  EXPECT_EQ(call_command(service, app, "is_enabled", {}).json, "false");
  Answer on = call_command(service, app, "enable", {});
  EXPECT_TRUE(on.ok) << on.json;
  EXPECT_EQ(on.json, "null");
  auto text = test_support::read_file(home / ".config/autostart/Example App.desktop");
  ASSERT_TRUE(text.has_value());
  // The searched text begins with a newline and runs over three lines, so it also fixes the order
  // of Name, Comment and Exec and that nothing stands between them.
  EXPECT_NE(text->find("\nName=Example App\nComment=Example Appstartup script\n"
                       "Exec=\"/opt/Example App.AppImage\" --minimized\n"),
            std::string::npos)
      << *text;
  EXPECT_TRUE(service.is_enabled());
  EXPECT_EQ(call_command(service, app, "is_enabled", {}).json, "true");
  EXPECT_EQ(call_command(service, app, "disable", {}).json, "null");
  EXPECT_FALSE(service.is_enabled());
  // An unknown command is left unhandled, which differs from a handled call that is rejected.
  EXPECT_FALSE(call_command(service, app, "toggle", {}).handled);

  ::rmdir((home / ".config/autostart").c_str());
  ::rmdir((home / ".config").c_str());
  // rmdir removes just empty directories, so this step relies on disable having deleted the entry.
  // With .config gone as well, enable fails with ENOENT: the service creates the last directory
  // level but not its parent.
  Answer failed = call_command(service, app, "enable", {});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.json, "\"" + platform::os_error_text(ENOENT) + "\"");
}

TEST(NotificationService, NotifyReachesTheServerAndPermissionIsGranted) {
  test_support::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  auto mock = test_support::start_mock(bus, {"-t", "notification_daemon"});
  // The mock must own its bus name before the service sends anything to it.
  ASSERT_TRUE(bus.wait_for_name("org.freedesktop.Notifications"));
  test_support::attach_main();
  auto app = test_support::make_app(description());
  platform::notification::NotificationService service(bus.address());
  ASSERT_TRUE(service.init(app, nullptr).ok());

  EXPECT_EQ(call_command(service, app, "is_permission_granted", {}).json, "true");
  EXPECT_EQ(call_command(service, app, "request_permission", {}).json, "\"granted\"");
  EXPECT_EQ(call_command(service, app, "get_pending", {}).json, "[]");
  EXPECT_FALSE(call_command(service, app, "get_everything", {}).handled);
  // The options lack a title, so the call is rejected with a text that names the argument, the
  // command and the missing field.
  Answer bad = call_command(service, app, "notify", {{"options", {{"body", "b"}}}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.json, "\"invalid args `options` for command `notify`: missing field `title`\"");

  Answer shown =
      call_command(service, app, "notify", {{"options", {{"title", "Hello"}, {"body", "World"}}}});
  EXPECT_TRUE(shown.ok);
  EXPECT_EQ(shown.json, "null");
  // This goes through the service's C++ interface, the page command above through JSON. Both must
  // end in a Notify call on the server.
  ASSERT_TRUE(service.show(service.request().title("From the shell").body("b").sound("bell")).ok());

  // The displays run on the main loop; pump it until both reach the server.
  auto client = test_support::connect(bus.address());
  std::string calls;
  // Up to 250 rounds of 20 milliseconds give the two notifications about five seconds to arrive.
  // The predicate is never true, so each pump serves just to run the main loop for a while before
  // the mock's call log is read again.
  for (int i = 0; i < 250 && calls.find("From the shell") == std::string::npos; ++i) {
    test_support::pump_until([] { return false; }, std::chrono::milliseconds(20));
    auto reply = test_support::call(client.get(), "org.freedesktop.Notifications",
                                    "/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock",
                                    "GetMethodCalls", g_variant_new("(s)", "Notify"));
    platform::GFreePtr<char> text(reply ? g_variant_print(reply.get(), FALSE) : nullptr);
    calls = text ? text.get() : "";
    if (calls.find("Hello") == std::string::npos ||
        calls.find("From the shell") == std::string::npos) {
      // Clearing keeps the loop going until one reading of the log holds both texts. Without it, a
      // log with the shell's notification but not yet the page's would end the loop too early.
      // After a timeout the text is empty and both checks below fail.
      calls.clear();
    }
  }
  std::string exe = platform::notification::executable_file_name();
  // These are the first five Notify arguments in GVariant's text form: application name, replaced
  // id, icon, summary and body. The executable's file name serves as both name and icon, and id 0
  // means that no earlier notification is replaced.
  EXPECT_NE(calls.find("<'" + exe + "'>, <uint32 0>, <'" + exe + "'>, <'Hello'>, <'World'>"),
            std::string::npos)
      << calls;
  EXPECT_NE(calls.find("{'sound-name': <'bell'>}"), std::string::npos) << calls;
}

// An authority whose only scope is the opener's global one.
class OpenerAuthority : public platform::access::Authority {
 public:
  platform::Result<platform::access::Admission> check_call(
      std::string_view, std::string_view, std::string_view,
      const platform::url::Url&) const override {
    // call_command hands a call straight to the service with a ready admission, so this check is
    // not part of the path under test.
    return platform::make_error("not used");
  }
  platform::access::ScopeValues command_scope(const platform::access::Admission&) const override {
    return {};
  }
  platform::access::ScopeValues global_scope(std::string_view service) const override {
    if (service != "opener") return {};
    // Two URL patterns fill the first list and the second stays empty. Neither pattern names a
    // program, which matters for calls that pass `with`.
    return {{{{"url", "https://*"}}, {{"url", "mailto:*"}}}, {}};
  }
};

class OpenerServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script writes its arguments, one per line, to a record named after the name it was
    // started by. It writes a .tmp file first and renames it, so record() cannot read a
    // half-written file.
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + records_.path() +
                         "/\"$(basename \"$0\")\".tmp && mv " + records_.path() +
                         "/\"$(basename \"$0\")\".tmp " + records_.path() +
                         "/\"$(basename \"$0\")\".rec\n";
    for (const char* name : {"xdg-open", "my-browser"}) {
      test_support::write_file(bin_ / name, script, 0755);
    }
    // The other three probe paths get no file. All four lie in the temporary directory, so the
    // machine that runs the tests does not influence the probes.
    test_support::write_file(probe_ / "osrelease", "6.1.0\n");
    auto d = description();
    d.authority = std::make_shared<OpenerAuthority>();
    app_ = std::make_unique<platform::app::AppHandle>(test_support::make_app(std::move(d)));
    platform::opener::OpenerOptions options;
    options.probe_files = {probe_ / "osrelease", probe_ / "version", probe_ / "dockerenv",
                           probe_ / "cgroup"};
    // Launchers are looked up among the recording scripts, so no real browser or viewer starts.
    options.search_path = bin_.path();
    // No bus can be reached at this address, so revealing an item has to do without one.
    options.bus_address = "unix:path=/nonexistent/bus";
    service_ = std::make_unique<platform::opener::OpenerService>(options);
    ASSERT_TRUE(service_->init(*app_, nullptr).ok());
  }
  Answer run(const std::string& command, nlohmann::json args) {
    return call_command(*service_, *app_, command, std::move(args));
  }
  std::string record(const std::string& name) {
    // The launcher is a process of its own and may write its record after the command has
    // answered, so this waits up to about five seconds.
    for (int i = 0; i < 250; ++i) {
      if (auto text = test_support::read_file(records_ / (name + ".rec"))) return *text;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "<not started>";
  }

  // Members are destroyed in reverse order: the service goes first, then the application, and the
  // directories they use last.
  TempDir bin_, records_, probe_;
  std::unique_ptr<platform::app::AppHandle> app_;
  std::unique_ptr<platform::opener::OpenerService> service_;
};

TEST_F(OpenerServiceTest, OpenUrlConsultsTheScope) {
  // A null `with` counts as absent, so the URL goes to xdg-open.
  Answer opened = run("open_url", {{"url", "https://example.com/x"}, {"with", nullptr}});
  EXPECT_TRUE(opened.ok) << opened.json;
  EXPECT_EQ(record("xdg-open"), "https://example.com/x\n");

  struct Case {
    nlohmann::json args;
    std::string rejection;
  };
  const Case cases[] = {
      {{{"url", "ftp://example.com/"}}, "Not allowed to open url ftp://example.com/"},
      {{{"url", "HTTPS://example.com/"}}, "Not allowed to open url HTTPS://example.com/"},
      {{{"url", "https://example.com/"}, {"with", "my-browser"}},
       "Not allowed to open url https://example.com/ with my-browser"},
      {{{"url", "https://example.com/"}, {"with", 5}},
       "invalid args `with` for command `open_url`: invalid type: integer `5`, expected a string"},
      {nlohmann::json::object(),
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
  };
  for (const auto& c : cases) {
    Answer refused = run("open_url", c.args);
    EXPECT_FALSE(refused.ok) << c.args;
    // The answer is JSON text, so the plain rejection is turned into a JSON string before the
    // comparison.
    EXPECT_EQ(refused.json, platform::json::write_compact(c.rejection)) << c.args;
  }
  EXPECT_FALSE(test_support::exists(records_ / "my-browser.rec"));
}

TEST_F(OpenerServiceTest, OpenPathAndRevealUseTheLaunchers) {
  Answer opened = run("open_path", {{"path", "/srv/file.pdf"}, {"with", "my-browser"}});
  EXPECT_TRUE(opened.ok) << opened.json;
  EXPECT_EQ(record("my-browser"), "/srv/file.pdf\n");

  test_support::write_file(records_ / "item.txt", "x");
  // Without a bus the service opens the directory that holds the item, so xdg-open receives the
  // path of records_ and not of item.txt.
  Answer revealed = run("reveal_item_in_dir", {{"path", records_ / "item.txt"}});
  EXPECT_TRUE(revealed.ok) << revealed.json;
  EXPECT_EQ(record("xdg-open"), records_.path() + "\n");

  EXPECT_EQ(run("reveal_item_in_dir", nlohmann::json::object()).json,
            "\"invalid args `path` for command `reveal_item_in_dir`: command reveal_item_in_dir "
            "missing required key path\"");
  EXPECT_FALSE(run("open", {{"url", "https://example.com/"}}).handled);
}

}  // namespace
