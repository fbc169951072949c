// Copyright Tolvaro. A small application on the platform layer alone, for integration tests.
//
// It opens one window "main" on DEMO_URL (default http://127.0.0.1:27811/), admits page calls
// from that origin (or DEMO_ALLOWED_ORIGIN) and from its local scheme, serves one embedded page,
// and reports on standard output what happens: "SETUP", "MENU <id>", "NATIVE <event> <payload>
// <thread>", "SECOND <argv json> <cwd json>", "REPORT <json>".
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "demo.h"
#include "demo_pages.h"
#include "platform/base/json.h"
#include "platform/loop/main_queue.h"
#include "platform/loop/process.h"
#include "platform/process/process.h"
#include "platform/single_instance/single_instance.h"

namespace demo {
namespace {

using namespace platform;

// A variable that is set but empty counts as unset, so DEMO_URL="" still yields the fallback. The
// text is copied into the result, so neither pointer has to outlive the call.
std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// Admits calls from the configured origin and from the local scheme, in any window but one
// labelled "untrusted". The probe that makes a call claim another address is admitted from every
// page, so that a page which may call nothing else can make such a claim.
class DemoAuthority : public access::Authority {
 public:
  DemoAuthority(std::string origin, std::string local_scheme)
      : origin_(std::move(origin)), local_scheme_(std::move(local_scheme)) {}

  Result<access::Admission> check_call(std::string_view key, std::string_view window_label,
                                       std::string_view, const url::Url& page) const override {
    bool local = page.scheme == local_scheme_ && page.hostname() == "localhost";
    if ((local || page.origin() == origin_ || key == "claim_address") &&
        window_label != "untrusted") {
      return access::Admission{};
    }
    return make_error("Command " + std::string(key) + " not allowed by ACL");
  }
  access::ScopeValues command_scope(const access::Admission&) const override { return {}; }
  access::ScopeValues global_scope(std::string_view) const override { return {}; }

 private:
  std::string origin_, local_scheme_;
};

class DemoAssets : public assets::AssetProvider {
 public:
  std::optional<std::vector<uint8_t>> get(std::string_view key) const override {
    // The key is compared whole, with its leading slash.
    if (key != "/index.html") return std::nullopt;
    // Built once, on the first request. The page sends 'report' only after 'echo' has answered, so
    // a report from it shows a full round trip from the local scheme.
    static const std::string page =
        "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Local page</title></head>"
        "<body>local<script>window." +
        std::string(page_global()) +
        ".core.invoke('echo', {from: location.href}).then(function (v) {"
        " return window." +
        std::string(page_global()) +
        ".core.invoke('report', {local: v, origin: location.origin}); });</script></body></html>";
    return std::vector<uint8_t>(page.begin(), page.end());
  }
  std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }
};

app::AppDescription describe_app() {
  app::AppDescription d;
  d.identifier = env_or("DEMO_IDENTIFIER", "org.example.platform-demo");
  d.product_name = "PlatformDemo";
  d.local_scheme = "demo-local";
  d.page_global_name = std::string(page_global());
  d.page_scripts = page_scripts();
  d.assets = std::make_shared<DemoAssets>();
  std::string start = env_or("DEMO_URL", "http://127.0.0.1:27811/");
  auto parsed = url::parse(start);
  if (!parsed) loop::fatal("DEMO_URL does not parse: " + parsed.message());
  std::string allowed = env_or("DEMO_ALLOWED_ORIGIN", parsed->origin().c_str());
  d.authority = std::make_shared<DemoAuthority>(allowed, d.local_scheme);
  window::WindowOptions main;
  main.label = "main";
  main.title = "Platform demo";
  main.url.kind = window::WindowUrl::Kind::External;
  main.url.url = *parsed;
  main.width = 640;
  main.height = 480;
  main.min_width = 320;
  main.min_height = 240;
  d.windows.push_back(main);
  return d;
}

Result<menu::MenuBar> build_menu(app::AppHandle&) {
  auto item = menu::make_item("demo-item", "Demo Item", "CmdOrCtrl+Shift+D");
  if (!item) return item.error();
  auto cut = menu::make_predefined(menu::Predefined::Cut);
  auto undo = menu::make_predefined(menu::Predefined::Undo);
  auto submenu =
      menu::SubmenuBuilder("Demo").append(*item).separator().append(*cut).append(*undo).build();
  if (!submenu) return submenu.error();
  return menu::MenuBarBuilder().append(*submenu).build();
}

void on_second_instance(app::AppHandle&, std::vector<std::string> argv, std::string cwd) {
  // Written as JSON, an argument with spaces or a line break still leaves one line that can be
  // split again: SECOND ["demo","a b"] "/tmp".
  say("SECOND " + json::write_compact(argv) + " " + json::write_compact(cwd));
}

Result<void> setup(app::AppHandle& app) {
  if (std::getenv("DEMO_FAIL_SETUP")) return make_error("the demo was asked to fail");
  app.events().listen("demo://from-page", [](const events::Event& e) {
    say("NATIVE " + e.name + " " + e.payload + " " + (loop::on_main_thread() ? "main" : "worker"));
  });
  say("SETUP");
  return {};
}

}  // namespace

// Listeners may run on the main thread or a worker, so the mutex keeps each line whole. std::endl
// flushes, which lets a reader at the other end of a pipe see the line immediately.
void say(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cout << line << std::endl;
}

}  // namespace demo

int main() {
  using namespace platform;
  auto built =
      runtime::AppBuilder()
          .service(std::make_shared<single_instance::SingleInstance>(demo::on_second_instance))
          .service(std::make_shared<process::ProcessControl>())
          .menu(demo::build_menu)
          .on_menu_event(
              [](app::AppHandle&, const menu::Selection& s) { demo::say("MENU " + s.id); })
          .command_handler(demo::dispatch)
          .setup(demo::setup)
          .build(demo::describe_app());
  if (!built) loop::fatal("error while building the demo: " + built.message());
  runtime::run(std::move(built).value());
}
