// Copyright Tolvaro. Round trips page -> native -> page: the command channel against a bare
// script message with reply, in the same web view and the same run.
//
// The page alternates rounds of both kinds so that drift of the machine's load hits both alike,
// then reports the mean and median of each kind. Without a display the program prints a note
// and exits 0, so it can sit in any test run.
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "demo_pages.h"
#include "platform/app/app.h"
#include "platform/base/gobject_ptr.h"
#include "platform/base/json.h"
#include "platform/window/window_impl.h"

namespace {

using namespace platform;

constexpr int kRounds = 10;
constexpr int kPerRound = 1000;
constexpr int kWarmUp = 3000;

const char* kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
const api = window.@GLOBAL@;
const rounds = @ROUNDS@, perRound = @PER@, warmUp = @WARM@;
function median(v) { v = v.slice().sort((a, b) => a - b); return v[v.length >> 1]; }
async function channel(n) { for (let i = 0; i < n; i++) await api.core.invoke('ping', {n: i}); }
async function bare(n) {
  const h = window.webkit.messageHandlers.bare;
  for (let i = 0; i < n; i++) await h.postMessage({n: i});
}
// The floor: a fetch to a custom scheme whose handler answers at once, without the channel.
async function raw(n) {
  for (let i = 0; i < n; i++) {
    const r = await fetch('bench-raw://localhost/ping', {method: 'POST', body: JSON.stringify({n: i})});
    await r.json();
  }
}
async function timed(fn, n) { const t = performance.now(); await fn(n); return (performance.now() - t) * 1000 / n; }
async function main() {
  while (!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.bare))
    await new Promise((r) => setTimeout(r, 10));
  // A long warm-up lets the engine compile both routes; then rounds alternate the kinds, and
  // each timed block follows a short untimed run of its own kind, since the first calls after
  // a switch of route are slower for either.
  await channel(warmUp); await bare(warmUp); await raw(warmUp);
  const c = [], b = [], f = [];
  const block = async (fn, out) => { await fn(200); out.push(await timed(fn, perRound)); };
  for (let r = 0; r < rounds; r++) {
    if (r % 2) { await block(bare, b); await block(raw, f); await block(channel, c); }
    else { await block(channel, c); await block(raw, f); await block(bare, b); }
  }
  const mean = (v) => v.reduce((x, y) => x + y, 0) / v.length;
  await api.core.invoke('report', {channel_mean: mean(c), channel_median: median(c),
                                   channel_best: Math.min(...c), bare_mean: mean(b),
                                   bare_median: median(b), bare_best: Math.min(...b),
                                   raw_mean: mean(f), raw_median: median(f), raw_best: Math.min(...f),
                                   calls: rounds * perRound});
}
main().catch((e) => api.core.invoke('report', {error: String(e)}));
</script></body></html>)";

std::string page_text() {
  std::string page = kPage;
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

class PageAsset : public app::AssetProvider {
 public:
  std::optional<std::vector<uint8_t>> get(std::string_view key) const override {
    if (key != "/index.html") return std::nullopt;
    static const std::string page = page_text();
    return std::vector<uint8_t>(page.begin(), page.end());
  }
  std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }
};

class AdmitAll : public ipc::Authority {
 public:
  Result<ipc::Admission> check_call(std::string_view, std::string_view, std::string_view,
                                    const url::Url&) const override {
    return ipc::Admission{};
  }
  ipc::ScopeValues command_scope(const ipc::Admission&) const override { return {}; }
  ipc::ScopeValues global_scope(std::string_view) const override { return {}; }
};

app::AppDescription describe() {
  app::AppDescription d;
  d.identifier = "org.example.ipc-bench";
  d.product_name = "IpcBench";
  d.local_scheme = "bench-local";
  d.ipc_scheme = "bench-ipc";
  d.page_global_name = std::string(demo::page_global());
  d.page_scripts = {demo::page_scripts().front()};  // the core bundle is all the page needs
  d.assets = std::make_shared<PageAsset>();
  d.authority = std::make_shared<AdmitAll>();
  window::WindowOptions w;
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
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

// A custom scheme that answers every request at once with "{}", to show what a fetch to a
// custom scheme costs by itself.
void on_raw(WebKitURISchemeRequest* request, gpointer) noexcept {
  static const char body[] = "{}";
  GBytesPtr bytes(g_bytes_new_static(body, 2));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response =
      GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), 2));
  webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "bench-local://localhost");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

Result<void> setup(app::AppHandle& app) {
  auto window = std::dynamic_pointer_cast<window::WindowImpl>(app.window("main"));
  if (!window) return make_error("no main window");
  WebKitWebContext* context = webkit_web_view_get_context(window->web_view());
  webkit_web_context_register_uri_scheme(context, "bench-raw", on_raw, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench-raw");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench-raw");
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(window->web_view());
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_bare),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  return {};
}

bool dispatch(ipc::Call& call) {
  if (call.command == "ping") {
    call.reply.resolve(std::get<nlohmann::json>(call.payload.v));
    return true;
  }
  if (call.command == "report") {
    const auto& r = std::get<nlohmann::json>(call.payload.v);
    if (r.contains("error")) {
      std::printf("ipc_roundtrip: the page failed: %s\n", json::write_compact(r).c_str());
      call.app.exit(1);
      return true;
    }
    double c = r["channel_median"].get<double>(), b = r["bare_median"].get<double>();
    std::printf("ipc_roundtrip: %d calls of each kind, %d rounds\n", r["calls"].get<int>(),
                kRounds);
    double cb = r["channel_best"].get<double>(), bb = r["bare_best"].get<double>();
    std::printf("  command channel: mean %.1f us, median %.1f us, best round %.1f us\n",
                r["channel_mean"].get<double>(), c, cb);
    std::printf("  bare message:    mean %.1f us, median %.1f us, best round %.1f us\n",
                r["bare_mean"].get<double>(), b, bb);
    std::printf("  plain scheme:    mean %.1f us, median %.1f us, best round %.1f us\n",
                r["raw_mean"].get<double>(), r["raw_median"].get<double>(),
                r["raw_best"].get<double>());
    std::printf("  ratio:           %.2f (medians), %.2f (best rounds)\n", c / b, cb / bb);
    std::printf("  plain scheme / bare: %.2f (medians)\n", r["raw_median"].get<double>() / b);
    call.app.exit(0);
    return true;
  }
  return false;
}

}  // namespace

int main() {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::puts("ipc_roundtrip: skipped, no display");
    return 0;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::puts("ipc_roundtrip: skipped, the display cannot be opened");
    return 0;
  }
  auto built = app::AppBuilder().command_handler(dispatch).setup(setup).build(describe());
  if (!built) app::fatal(built.message());
  app::run(std::move(built).value());
}
