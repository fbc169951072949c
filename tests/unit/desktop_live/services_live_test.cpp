// Copyright Tolvaro. The three services as application services: built by the application
// builder on the private desktop, reached through the handle as the shell reaches them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "desktop.h"
#include "platform/deeplink/service.h"
#include "platform/runtime/builder.h"
#include "platform/runtime/runtime.h"
#include "platform/shortcuts/service.h"
#include "platform/tray/service.h"
#include "sni_watcher.h"

namespace app = platform::app;
namespace runtime = platform::runtime;
namespace dl = platform::deeplink;
namespace sc = platform::shortcuts;
namespace tray = platform::tray;
namespace fs = std::filesystem;

namespace {

// The nested braces build `{"desktop": {"schemes": ["demo"]}}`; the innermost pair is a list of
// one scheme, not a plain string.
const nlohmann::json kDeepLinkSettings = {{"desktop", {{"schemes", {"demo"}}}}};

// The identifier and product name come back in what the tests expect: the desktop entry's file
// name and `Name` line, the folder of the tray icon's image and the shortcut reports. Change them
// here and those strings must follow.
app::AppDescription description(nlohmann::json deep_link = kDeepLinkSettings) {
  app::AppDescription d;
  d.identifier = "org.example.live-demo";
  d.product_name = "LiveDemo";
  d.local_scheme = "live-local";
  d.page_global_name = "liveDemo";
  d.service_settings["deep-link"] = std::move(deep_link);
  return d;
}

// Installed ahead of the deep-link service: listens for its event while the application is built.
class EarlyListener : public app::Service {
 public:
  // Listening starts in `init`, so this service has to be added to the builder ahead of the one it
  // observes; added after it, it would miss an event sent while that one starts.
  platform::Result<void> init(app::AppHandle& app, const nlohmann::json&) override {
    app.events().listen(
        dl::DeepLinkService::kNewUrlEvent,
        [this](const platform::events::Event& e) { payloads.push_back(e.payload); });
    return {};
  }
  // The payloads are kept as JSON text in order of arrival, and they add up until a test clears
  // them.
  std::vector<std::string> payloads;
};

// A page call for a service's command, answered into `answer`.
struct Answer {
  // `done` tells a refusal from no reply at all: both leave `ok` false, but only a reply sets
  // `done`.
  bool done = false, ok = false;
  std::string json;
};
// The reply writes through a reference, so `answer` must outlive the call. The command is passed
// twice, bare and in full: `get_current` for `deep-link` also goes in as
// `plugin:deep-link|get_current`.
platform::ipc::Call page_call(app::AppHandle app, const char* ns, const char* command,
                              Answer& answer) {
  return platform::ipc::Call{command,
                             std::string("plugin:") + ns + "|" + command,
                             platform::args::Payload::json(nlohmann::json::object()),
                             "main",
                             "main",
                             {},
                             std::move(app),
                             platform::ipc::Reply([&answer](bool ok, std::string json) {
                               answer = {true, ok, std::move(json)};
                             })};
}

class ServicesLive : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first call in the process starts the server and the bus, and later calls return the same
    // ones. A failed start is remembered too, so the later tests of this fixture skip without
    // trying again.
    if (!live::Desktop::get().ok) GTEST_SKIP() << "needs Xvfb and dbus-daemon";
    setenv("DISPLAY", live::Desktop::get().xvfb.display().c_str(), 1);
  }

  // The services' exit clean-up, as the program's exit runs it: their threads (the hotkey
  // listener's) end here, before the objects the test gave them and before the private X server
  // goes at the process's exit. A handle held by a service keeps the runtime itself alive.
  void TearDown() override {
    // `runtime_` is null when the test was skipped or its build failed; there is nothing to end
    // then.
    if (runtime_) app::AppHandle(runtime_).prepare_exit();
  }

  app::AppHandle build(runtime::AppBuilder builder, app::AppDescription d = description()) {
    TearDown();  // a test that builds again is done with the runtime it built before
    auto runtime = std::move(builder).build(std::move(d));
    // The failure is recorded but does not leave this function, which has to return a handle.
    // `runtime_` is null in that case, and ASSERT_TRUE(runtime_) in a test stops it before the
    // handle is used.
    if (!runtime.ok()) ADD_FAILURE() << runtime.message();
    runtime_ = runtime.ok() ? runtime.value() : nullptr;
    return app::AppHandle(runtime_);
  }

  std::shared_ptr<runtime::Runtime> runtime_;
};

TEST_F(ServicesLive, DeepLinkTakesTheLaunchUrlAndReportsItAtOnce) {
  auto early = std::make_shared<EarlyListener>();
  auto links = std::make_shared<dl::DeepLinkService>(
      std::vector<std::string>{"/usr/bin/live-demo", "DEMO://Room/7?x=a b"});
  // The order matters: the launch address is reported during the build, and `early` must be
  // listening by then.
  app::AppHandle app = build(runtime::AppBuilder().service(early).service(links));
  ASSERT_TRUE(runtime_);
  EXPECT_EQ(app.get<dl::DeepLinkService>(), links);
  EXPECT_EQ(early->payloads, std::vector<std::string>{R"(["demo://Room/7?x=a%20b"])"});
  EXPECT_EQ(links->get_current(), std::vector<std::string>{"demo://Room/7?x=a%20b"});
  EXPECT_EQ(links->schemes(), std::vector<std::string>{"demo"});

  Answer answer;
  auto call = page_call(app, "deep-link", "get_current", answer);
  // The result says whether the service knows the command, and the answer itself goes through the
  // reply. It is there as soon as the call returns, so no event loop has to run in between.
  EXPECT_TRUE(links->handle_command(call));
  EXPECT_TRUE(answer.done && answer.ok);
  EXPECT_EQ(answer.json, R"(["demo://Room/7?x=a%20b"])");
  // These commands are not offered to pages: the service returns false for them.
  for (const char* other : {"is_registered", "register", "unregister"}) {
    Answer none;
    auto unknown = page_call(app, "deep-link", other, none);
    EXPECT_FALSE(links->handle_command(unknown)) << other;
  }
}

TEST_F(ServicesLive, DeepLinkWithoutALaunchUrl) {
  // Four ways to have no launch address: no argument, one too many, a scheme that is not
  // configured, and text that has no scheme at all. Each round builds a new application, and
  // `build` ends the one before it.
  for (std::vector<std::string> args : {std::vector<std::string>{"/usr/bin/live-demo"},
                                        {"/usr/bin/live-demo", "demo://a", "demo://b"},
                                        {"/usr/bin/live-demo", "https://example.com/"},
                                        {"/usr/bin/live-demo", "demo"}}) {
    auto early = std::make_shared<EarlyListener>();
    auto links = std::make_shared<dl::DeepLinkService>(args);
    app::AppHandle app = build(runtime::AppBuilder().service(early).service(links));
    ASSERT_TRUE(runtime_);
    EXPECT_EQ(links->get_current(), std::nullopt) << args.back();
    EXPECT_TRUE(early->payloads.empty()) << args.back();
    Answer answer;
    auto call = page_call(app, "deep-link", "get_current", answer);
    EXPECT_TRUE(links->handle_command(call));
    // Without an address the command is still handled, and the page gets `null` rather than an
    // empty array.
    EXPECT_EQ(answer.json, "null");
  }
}

// A later launch handed over to the running instance: exactly one URL of a configured scheme
// is reported at once as an opened address; the current URL stays the first launch's.
TEST_F(ServicesLive, DeepLinkReportsALaterLaunchOfOneAddress) {
  auto early = std::make_shared<EarlyListener>();
  auto links =
      std::make_shared<dl::DeepLinkService>(std::vector<std::string>{"/usr/bin/live-demo"});
  // Before the build the service has no application to send the event through, so even a fitting
  // address is turned down.
  EXPECT_FALSE(links->report_later_launch({"/usr/bin/live-demo", "demo://a"})) << "not started";
  build(runtime::AppBuilder().service(early).service(links));
  ASSERT_TRUE(runtime_);
  // An empty list of payloads stands for two results at once: no event is sent, and the call
  // returns false.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> payloads;
  } cases[] = {
      {{"/usr/bin/live-demo", "DEMO://Room/7?x=a b"}, {R"(["demo://Room/7?x=a%20b"])"}},
      {{"/usr/bin/live-demo"}, {}},
      {{"/usr/bin/live-demo", "demo://a", "demo://b"}, {}},
      {{"/usr/bin/live-demo", "--new-window", "demo://a"}, {}},
      {{"/usr/bin/live-demo", "https://example.com/"}, {}},
      {{"/usr/bin/live-demo", "demo"}, {}},
      {{"/usr/bin/live-demo", ""}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    // The listener lives through the whole table, so what the case before left behind has to go
    // first.
    early->payloads.clear();
    EXPECT_EQ(links->report_later_launch(c.args), !c.payloads.empty()) << c.args.size();
    EXPECT_EQ(early->payloads, c.payloads) << c.args.size();
  }
  // The first launch had no address, and the one reported by the first case has not taken its
  // place.
  EXPECT_EQ(links->get_current(), std::nullopt);
}

TEST_F(ServicesLive, DeepLinkSettingsErrorFailsTheBuild) {
  const nlohmann::json bad = {{"desktop", {{"schemes", {"demo"}}, {"extra", true}}}};
  // The reason is taken from the settings reader itself, so this test fixes the text put in front
  // of it and not its wording.
  auto expected = dl::read_settings(bad);
  ASSERT_FALSE(expected.ok());
  // The builder is used directly because the fixture's `build` would record the expected failure
  // as a failure of the test.
  auto built = runtime::AppBuilder()
                   .service(std::make_shared<dl::DeepLinkService>(std::vector<std::string>{"x"}))
                   .build(description(bad));
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.message(), "the `deep-link` service failed to start: " + expected.message());
}

TEST_F(ServicesLive, DeepLinkRegistersTheApplication) {
  char pattern[] = "/tmp/deeplink-live-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  fs::create_directories(root / "bin");
  for (const char* tool : {"update-desktop-database", "xdg-mime"}) {
    std::ofstream(root / "bin" / tool)
        << "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" << (root / "log").string() << "'\n";
    fs::permissions(root / "bin" / tool, fs::perms::owner_all);
  }
  const std::string path = std::getenv("PATH");
  // The fakes come first, but the old PATH stays behind them because the scripts need `basename`.
  setenv("PATH", ((root / "bin").string() + ":" + path).c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);

  auto links = std::make_shared<dl::DeepLinkService>(std::vector<std::string>{"x"});
  app::AppHandle app = build(runtime::AppBuilder().service(links));
  auto done = links->register_all();
  // PATH is put back before the check, since a failed ASSERT leaves the test at once and later
  // tests would inherit the changed value.
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(done.ok()) << done.message();
  const fs::path apps = root / "data/applications";
  std::ifstream entry(apps / "org.example.live-demo-handler.desktop");
  std::stringstream text;
  text << entry.rdbuf();
  // The application's description supplies the file name and the `Name` line, the settings supply
  // the scheme, and the running test program is what `Exec` starts.
  EXPECT_EQ(text.str(), "[Desktop Entry]\nType=Application\nName=LiveDemo\nExec=" +
                            fs::canonical("/proc/self/exe").string() +
                            " %u\nNoDisplay=true\nMimeType=x-scheme-handler/demo;\n");
  std::ifstream log(root / "log");
  std::stringstream ran;
  ran << log.rdbuf();
  EXPECT_EQ(ran.str(), "update-desktop-database " + apps.string() +
                           "\nxdg-mime default org.example.live-demo-handler.desktop "
                           "x-scheme-handler/demo\n");
  fs::remove_all(root);
}

TEST_F(ServicesLive, TraySelectionsReachTheApplicationsMenuListeners) {
  live::SniWatcher watcher;
  ASSERT_TRUE(watcher.start());
  std::vector<std::string> heard;
  // This listener belongs to the application and the one in `spec` to the icon. The prefixes `bar`
  // and `tray` tell them apart, as both receive the same id.
  app::AppHandle app = build(
      runtime::AppBuilder().on_menu_event([&](app::AppHandle&, const platform::menu::Selection& s) {
        heard.push_back("bar " + s.id);
      }));
  ASSERT_TRUE(runtime_);

  tray::TrayIconSpec spec;
  spec.id = "live-tray";
  // Four bytes a pixel: 22 * 22 * 4 = 1936 bytes, which has to agree with the width and height
  // given after them.
  spec.icon = {std::vector<uint8_t>(22 * 22 * 4, 200), 22, 22};
  spec.tooltip = "LiveDemo";
  auto root = std::make_shared<platform::menu::Submenu>();
  root->entries = {std::make_shared<const platform::menu::Item>(
      platform::menu::Item{"live-open", "Open", std::nullopt, true})};
  spec.menu = root;
  spec.on_menu_event = [&](app::AppHandle&, const platform::menu::Selection& s) {
    heard.push_back("tray " + s.id);
  };
  auto icon = tray::build_tray_icon(app, spec);
  ASSERT_TRUE(icon.ok()) << icon.message();
  EXPECT_EQ(tray::tray_by_id(app, "live-tray"), *icon);
  EXPECT_EQ(tray::tray_by_id(app, "other"), nullptr);
  ASSERT_NE((*icon)->app(), nullptr);
  EXPECT_EQ((*icon)->app()->description().identifier, "org.example.live-demo");
  EXPECT_EQ((*icon)->icon_path(),
            live::Desktop::get().runtime_dir + "/org.example.live-demo-tray/live-tray.png");

  // The item is announced over the bus, so the main loop has to turn before the watcher can list
  // it.
  ASSERT_TRUE(live::iterate_until([&] { return !watcher.items().empty(); }));
  const auto item = watcher.items().front();
  // From here on the test acts as a panel would: it asks the item where its menu is, reads the
  // menu's layout, and sends a click for the first entry.
  GVariant* menu_path =
      live::call_and_wait(watcher.connection(), item.sender.c_str(), item.path.c_str(),
                          "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
  ASSERT_NE(menu_path, nullptr);
  GVariant* path_value = nullptr;
  g_variant_get(menu_path, "(v)", &path_value);
  // The text belongs to the variant, so it is copied before the variant is released.
  const std::string path = g_variant_get_string(path_value, nullptr);
  g_variant_unref(path_value);
  g_variant_unref(menu_path);
  std::string error;
  // Asks for the root (0) and one level below it; the empty list of names asks for all properties.
  GVariant* layout = live::call_once_served(
      watcher.connection(), item.sender.c_str(), path.c_str(), "com.canonical.dbusmenu",
      "GetLayout", g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)), &error);
  ASSERT_NE(layout, nullptr) << error;
  // The reply holds a revision and then the root node, hence index 1. A node is its id, its
  // properties and its children, hence index 2, and a child is wrapped in a variant of its own.
  GVariant* tree = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(tree, 2);
  GVariant* boxed = g_variant_get_child_value(children, 0);
  GVariant* first = g_variant_get_variant(boxed);
  // The menu protocol numbers its entries, so the click has to carry this number and not
  // `live-open`. It is copied out, which lets the variants be released right after.
  gint32 id = 0;
  g_variant_get_child(first, 0, "i", &id);
  for (GVariant* v : {first, boxed, children, tree, layout}) g_variant_unref(v);

  GVariant* done = live::call_and_wait(
      watcher.connection(), item.sender.c_str(), path.c_str(), "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  ASSERT_NE(done, nullptr);
  g_variant_unref(done);
  // The reply to the click does not promise that the listeners have run, so the loop turns until
  // both have been heard. The application's listener comes before the icon's own.
  ASSERT_TRUE(live::iterate_until([&] { return heard.size() >= 2; }));
  EXPECT_EQ(heard, (std::vector<std::string>{"bar live-open", "tray live-open"}));
}

TEST_F(ServicesLive, TrayWithoutTheIndicatorLibraryIsAnError) {
  // The service is given the library names to try, and this one cannot be loaded. The build still
  // succeeds: the error appears when the first icon is asked for.
  auto service = std::make_shared<tray::TrayService>(std::vector<std::string>{"libnone.so.9"});
  app::AppHandle app = build(runtime::AppBuilder().service(service));
  tray::TrayIconSpec spec;
  spec.id = "lonely";
  spec.icon = {std::vector<uint8_t>(4, 0), 1, 1};
  auto icon = tray::build_tray_icon(app, spec);
  ASSERT_FALSE(icon.ok());
  EXPECT_EQ(icon.message().rfind("tray icons need the indicator library", 0), 0u);
  // A failed icon leaves nothing behind under its id.
  EXPECT_EQ(tray::tray_by_id(app, "lonely"), nullptr);
}

TEST_F(ServicesLive, ShortcutHandlerGetsTheApplicationTheChordAndTheState) {
  if (!live::on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  // The handler runs on the service's thread while the test reads `reports` on its own, so both
  // sides take this lock.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> reports;
  auto shortcuts = std::make_shared<sc::GlobalShortcutService>(
      std::vector<sc::Chord>{*sc::parse_chord("Control+Shift+KeyM")},
      [&](app::AppHandle& handle, const sc::Chord& chord, sc::KeyState state) {
        std::lock_guard lock(mutex);
        reports.push_back(handle.description().product_name + " " + sc::chord_name(chord) +
                          (state == sc::KeyState::Pressed ? " down" : " up"));
        changed.notify_all();
      });
  app::AppHandle app = build(runtime::AppBuilder().service(shortcuts));
  ASSERT_TRUE(runtime_);
  EXPECT_EQ(app.get<sc::GlobalShortcutService>(), shortcuts);
  EXPECT_TRUE(shortcuts->is_registered(*sc::parse_chord("Control+Shift+KeyM")));
  // One chord is given to the constructor and is in place after the build, the other is added
  // while the service runs. Both report to the same handler.
  ASSERT_TRUE(shortcuts->register_chord(*sc::parse_chord("Control+Shift+KeyK")).ok());

  // Two chords, each pressed and released, make four reports, in the order the keys are named
  // here.
  ASSERT_TRUE(live::run({"xdotool", "key", "ctrl+shift+k", "ctrl+shift+m"}));
  std::unique_lock lock(mutex);
  // The condition is checked before waiting, so reports that came while xdotool was still running
  // are not missed. On a time-out the comparison below fails and prints what did arrive.
  changed.wait_for(lock, std::chrono::seconds(3), [&] { return reports.size() >= 4; });
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "LiveDemo Control+Shift+KeyK down", "LiveDemo Control+Shift+KeyK up",
                         "LiveDemo Control+Shift+KeyM down", "LiveDemo Control+Shift+KeyM up"}));
  Answer answer;
  auto call = page_call(app, "global-shortcut", "register", answer);
  // Pages cannot register chords through this command; the service does not take it.
  EXPECT_FALSE(shortcuts->handle_command(call));
}

}  // namespace
