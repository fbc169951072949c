// Copyright Tolvaro. Round trips page -> native -> page: the command channel (the core bundle,
// the bridge in its isolated world, the key and access checks, dispatch) against a bare script
// message with reply in the main world, in the same web view and the same run.
//
// The page alternates rounds of both kinds so that drift of the machine's load hits both alike,
// then reports the mean and median of each kind. Without a display the program prints a note
// and exits 0, so it can sit in any test run.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "demo_pages.h"
#include "platform/base/json.h"
#include "platform/loop/process.h"
#include "platform/runtime/builder.h"
#include "platform/window/window_impl.h"

namespace {

using namespace platform;

// The page walks its five kinds in rotated order, (r + k) % 5, so ten rounds put each kind in each
// position exactly twice. A count that is no multiple of five would give some kinds the first
// place more often than others.
constexpr int kRounds = 10;
// The page divides this by 50 for the 1 MiB kinds: 1000 / 50 = 20 calls a round. Keep it a
// multiple of 50, because the loops run whole calls while timed() divides by the n it was given:
// 1010 would run 21 calls and divide by 20.2.
constexpr int kPerRound = 1000;
constexpr int kWarmUp = 3000;

// page_text() fills in the tokens between @ signs. A timed block yields one number, the
// microseconds per call: 1000 calls in 50 ms give 50 * 1000 / 1000 = 50. Mean, median and best are
// therefore taken over ten round averages, not over single calls, and the median of ten is the
// sixth smallest, v[5].
const char* kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
const api = window.@GLOBAL@;
const rounds = @ROUNDS@, perRound = @PER@, warmUp = @WARM@;
function median(v) { v = v.slice().sort((a, b) => a - b); return v[v.length >> 1]; }
// A string argument of 1 MiB, the size of a pasted image or a long document.
const big = 'x'.repeat(1 << 20);
const kinds = {
  channel: async (n) => { for (let i = 0; i < n; i++) await api.core.invoke('ping', {n: i}); },
  // A bare script message with reply in the main world, carrying the same value as an object,
  bare: async (n) => {
    const h = window.webkit.messageHandlers.bare;
    for (let i = 0; i < n; i++) await h.postMessage({n: i});
  },
  // and as JSON text both ways, the cheapest form a message can take.
  bare_text: async (n) => {
    const h = window.webkit.messageHandlers.bare;
    for (let i = 0; i < n; i++) JSON.parse(await h.postMessage(JSON.stringify({n: i})));
  },
  // The same two routes with the large argument, answered with it.
  channel_1mb: async (n) => {
    for (let i = 0; i < n; i++) await api.core.invoke('ping', {s: big});
  },
  bare_1mb: async (n) => {
    const h = window.webkit.messageHandlers.bare;
    for (let i = 0; i < n; i++) await h.postMessage({s: big});
  },
};
// Calls per timed block: a large call takes about a thousand times as long as a small one.
const scale = (name) => name.endsWith('_1mb') ? 50 : 1;
async function timed(fn, n) { const t = performance.now(); await fn(n); return (performance.now() - t) * 1000 / n; }
async function main() {
  while (!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.bare))
    await new Promise((r) => setTimeout(r, 10));
  // A long warm-up lets the engine compile every route; then each round runs the kinds in a
  // rotated order, so that drift of the machine's load hits all alike, and each timed block
  // follows a short untimed run of its own kind, since the first calls after a switch of route
  // are slower for any of them.
  const names = Object.keys(kinds);
  for (const name of names) await kinds[name](warmUp / scale(name));
  const times = {};
  for (const name of names) times[name] = [];
  for (let r = 0; r < rounds; r++) {
    for (let k = 0; k < names.length; k++) {
      const name = names[(r + k) % names.length];
      await kinds[name](200 / scale(name));
      times[name].push(await timed(kinds[name], perRound / scale(name)));
    }
  }
  const mean = (v) => v.reduce((x, y) => x + y, 0) / v.length;
  const report = {calls: rounds * perRound, large_calls: rounds * perRound / 50};
  for (const name of names) {
    report[name] = {mean: mean(times[name]), median: median(times[name]),
                    best: Math.min(...times[name])};
  }
  await api.core.invoke('report', report);
}
main().catch((e) => api.core.invoke('report', {error: String(e)}));
</script></body></html>)";

std::string page_text() {
  std::string page = kPage;
  // Replaces every occurrence of the token, searching from the start again after each one. A value
  // that contained its own token would keep this loop running for ever.
  auto put = [&](const std::string& token, const std::string& value) {
    for (size_t at; (at = page.find(token)) != std::string::npos;)
      page.replace(at, token.size(), value);
  };
  put("@GLOBAL@", std::string(demo::page_global()));
  put("@ROUNDS@", std::to_string(kRounds));
  put("@PER@", std::to_string(kPerRound));
  put("@WARM@", std::to_string(kWarmUp));
  return page;
}

class PageAsset : public assets::AssetProvider {
 public:
  std::optional<std::vector<uint8_t>> get(std::string_view key) const override {
    // The key is matched with its leading slash, although describe() gives the path without one.
    if (key != "/index.html") return std::nullopt;
    // Built on the first request and kept; each request gets its own copy of the bytes.
    static const std::string page = page_text();
    return std::vector<uint8_t>(page.begin(), page.end());
  }
  std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }
};

// Admits every command from any window and address, with empty scopes, so the channel's times
// contain no look-up in a permission table. bench/check_call_bench.cpp times that decision by
// itself.
class AdmitAll : public access::Authority {
 public:
  Result<access::Admission> check_call(std::string_view, std::string_view, std::string_view,
                                       const url::Url&) const override {
    return access::Admission{};
  }
  access::ScopeValues command_scope(const access::Admission&) const override { return {}; }
  access::ScopeValues global_scope(std::string_view) const override { return {}; }
};

app::AppDescription describe() {
  app::AppDescription d;
  d.identifier = "org.example.ipc-bench";
  d.product_name = "IpcBench";
  d.local_scheme = "bench-local";
  // Has to be the name that page_text() puts in for @GLOBAL@, since the page reads its API from
  // window under it.
  d.page_global_name = std::string(demo::page_global());
  d.page_scripts = {demo::page_scripts().front()};  // the core bundle is all the page needs
  d.assets = std::make_shared<PageAsset>();
  d.authority = std::make_shared<AdmitAll>();
  window::WindowOptions w;
  // setup() looks the window up by this label and fails without it.
  w.label = "main";
  w.title = "ipc bench";
  w.url.kind = window::WindowUrl::Kind::LocalPath;
  w.url.local_path = "index.html";
  d.windows.push_back(w);
  return d;
}

// The bare route: a script message handler with reply that answers with the value it got.
gboolean on_bare(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer) noexcept {
  // The reply is given before the handler returns, and TRUE keeps the signal from going on to
  // further handlers.
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

// Adds the bare route to the web view that the command channel uses too. The page may start before
// this has run: it polls every 10 ms until the handler exists.
Result<void> setup(app::AppHandle& app) {
  auto window = std::dynamic_pointer_cast<window::WindowImpl>(app.window("main"));
  if (!window) return make_error("no main window");
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(window->web_view());
  // Connected before the handler is registered, so that no message can arrive with nobody to
  // answer it. The detail after the colons has to equal the registered name, and the null world
  // name below selects the main world, where the page's own script runs.
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_bare),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  return {};
}

// Claims the two commands the page sends and returns false for any other. Both branches read the
// payload as JSON; std::get throws if the variant holds another alternative.
bool dispatch(ipc::Call& call) {
  if (call.command == "ping") {
    // Sends the whole argument back, {n: 7} for {n: 7}, as on_bare() does, so both routes carry
    // equal data and the large string crosses twice per call.
    call.reply.resolve(std::get<nlohmann::json>(call.payload.v));
    return true;
  }
  if (call.command == "report") {
    const auto& r = std::get<nlohmann::json>(call.payload.v);
    // Sent by the catch at the end of the page's script. This form has none of the figures read
    // below, so it has to be handled before them.
    if (r.contains("error")) {
      std::printf("ipc_roundtrip: the page failed: %s\n", json::write_compact(r).c_str());
      call.app.exit(1);
      return true;
    }
    std::printf("ipc_roundtrip: %d calls of each kind, %d rounds\n", r["calls"].get<int>(),
                kRounds);
    // kind must be a key the page put into its report: r is const, and operator[] on a const JSON
    // object requires the key to exist.
    auto line = [&r](const char* label, const char* kind) {
      const auto& k = r[kind];
      std::printf("  %s mean %.1f us, median %.1f us, best round %.1f us\n", label,
                  k["mean"].get<double>(), k["median"].get<double>(), k["best"].get<double>());
    };
    line("command channel:     ", "channel");
    line("bare message:        ", "bare");
    line("bare message (text): ", "bare_text");
    std::printf("  and %d calls of each kind with a 1 MiB string argument\n",
                r["large_calls"].get<int>());
    line("command channel, 1 MiB:", "channel_1mb");
    line("bare message, 1 MiB:   ", "bare_1mb");
    // Channel time over the other route's time: medians of 120 and 60 us print 2.00, so a larger
    // number means a dearer channel.
    auto ratio = [&r](const char* kind, const char* stat) {
      return r["channel"][stat].get<double>() / r[kind][stat].get<double>();
    };
    std::printf("  ratio to bare:        %.2f (medians), %.2f (best rounds)\n",
                ratio("bare", "median"), ratio("bare", "best"));
    std::printf("  ratio to bare (text): %.2f (medians), %.2f (best rounds)\n",
                ratio("bare_text", "median"), ratio("bare_text", "best"));
    // ratio() has the small channel calls as its fixed numerator, so the large calls need a
    // quotient of their own.
    auto large = [&r](const char* stat) {
      return r["channel_1mb"][stat].get<double>() / r["bare_1mb"][stat].get<double>();
    };
    std::printf("  ratio to bare, 1 MiB: %.2f (medians), %.2f (best rounds)\n", large("median"),
                large("best"));
    call.app.exit(0);
    return true;
  }
  return false;
}

}  // namespace

int main() {
  // Looks at the environment before GTK is touched. A variable that is set but names no usable
  // display gets past this test and is caught by gtk_init_check below.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::puts("ipc_roundtrip: skipped, no display");
    return 0;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::puts("ipc_roundtrip: skipped, the display cannot be opened");
    return 0;
  }
  auto built = runtime::AppBuilder().command_handler(dispatch).setup(setup).build(describe());
  if (!built) loop::fatal(built.message());
  runtime::run(std::move(built).value());
}
