// Copyright Tolvaro. Test-only commands of the demo that reach behind the page: a message forged
// inside the command channel's isolated world, a call that claims another document's address,
// and window requests in one turn of the loop.
#include <chrono>
#include <thread>

#include "demo.h"
#include "platform/base/args.h"
#include "platform/base/gobject_ptr.h"
#include "platform/base/json.h"
#include "platform/loop/tasks.h"
#include "platform/runtime/runtime.h"
#include "platform/window/window_impl.h"

namespace demo {
namespace {

using namespace platform;
using Call = ipc::Call;

// Runs in the channel's world, where only the program itself can run code: posts the message
// (any JSON value) to the channel's handler and tells what became of it within a second.
constexpr const char* kForgeScript = R"JS(
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[name];
  if (!handler) return 'no handler';
  const late = new Promise((resolve) => setTimeout(() => resolve('no answer'), 1000));
  const posted = handler.postMessage(JSON.parse(message)).then(
      (value) => 'answered ' + value, (error) => 'rejected ' + error.message);
  return await Promise.race([posted, late]);
)JS";

void on_forged(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<ipc::Reply> reply(static_cast<ipc::Reply*>(data));
  GError* raw = nullptr;
  auto value = GObjectPtr<JSCValue>::adopt(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw));
  GErrorPtr error(raw);
  if (!value) return reply->reject(std::string("the script failed: ") + error->message);
  GFreePtr<char> text(jsc_value_to_string(value.get()));
  reply->resolve(std::string(text.get()));
}

// Runs `script` as a function in the main window's page, in the channel's world, with the
// handler's name and the arguments in `builder`; answers with what it returns.
void run_in_channel_world(Call& call, const char* script, GVariantBuilder& builder) {
  auto window = std::dynamic_pointer_cast<window::WindowImpl>(call.app.window("main"));
  if (!window) {
    g_variant_builder_clear(&builder);
    return call.reply.reject("no main window");
  }
  std::string name(channel::kHandlerName);
  g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
  const std::string& world = static_cast<runtime::Runtime&>(call.app.host()).channel->world_name();
  webkit_web_view_call_async_javascript_function(
      window->web_view(), script, -1, g_variant_builder_end(&builder), world.c_str(), nullptr,
      nullptr, on_forged, new ipc::Reply(std::move(call.reply)));
}

void forge(Call& call) {
  auto message = args::read_value(call.command, "message", call.payload);
  if (!message) return call.reply.reject(message.message());
  std::string text = json::write_compact(*message);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "message", g_variant_new_string(text.c_str()));
  run_in_channel_world(call, kForgeScript, builder);
}

// Runs in the channel's world: the bridge's next message claims the address `address` in place of
// its document's own, as a message of a document that has since gone would (the address is the
// fourth field, platform/channel/message.h).
constexpr const char* kClaimScript = R"JS(
  const handler = window.webkit.messageHandlers[name];
  const proto = Object.getPrototypeOf(handler);
  const post = proto.postMessage;
  proto.postMessage = function (message) {
    proto.postMessage = post;
    const fields = message.split('\n');
    fields[3] = address;
    return post.call(this, fields.join('\n'));
  };
  return 'armed';
)JS";

void claim_address(Call& call) {
  auto address = args::read_string(call.command, "address", call.payload);
  if (!address) return call.reply.reject(address.message());
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "address", g_variant_new_string(address->c_str()));
  run_in_channel_world(call, kClaimScript, builder);
}

// Loads `url` in the main window from the program's side, as the window service does.
void load_url(Call& call) {
  auto url = args::read_string(call.command, "url", call.payload);
  if (!url) return call.reply.reject(url.message());
  auto window = std::dynamic_pointer_cast<window::WindowImpl>(call.app.window("main"));
  if (!window) return call.reply.reject("no main window");
  webkit_web_view_load_uri(window->web_view(), url->c_str());
  call.reply.resolve(nullptr);
}

Result<std::shared_ptr<window::Window>> open_probe(app::AppHandle& app, const std::string& label) {
  window::WindowOptions options;
  options.label = label;
  options.title = "Probe " + label;
  options.url.kind = window::WindowUrl::Kind::LocalPath;
  options.url.local_path = "index.html";
  return app.create_window(options);
}

// Makes a window, asks for it to close and then, in the same turn of the loop, for `then` ("show",
// "unminimize", "set_focus", "hide" or "none"), from the main thread or from a worker while the
// loop is held up. Answers after a pause whether the window is still there (and then closes it).
void close_then(Call& call) {
  auto then = args::read_string(call.command, "then", call.payload);
  if (!then) return call.reply.reject(then.message());
  auto worker = args::read_bool(call.command, "worker", call.payload);
  if (!worker) return call.reply.reject(worker.message());
  auto made = open_probe(call.app, "closing");
  if (!made) return call.reply.reject(made.message());
  auto act = [window = *made, then = *then] {
    (void)window->close();
    if (then == "show") (void)window->show();
    if (then == "unminimize") (void)window->unminimize();
    if (then == "set_focus") (void)window->set_focus();
    if (then == "hide") (void)window->hide();
  };
  if (*worker) {
    loop::spawn(act);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the loop waits meanwhile
  } else {
    act();
  }
  auto reply = std::make_shared<ipc::Reply>(std::move(call.reply));
  loop::spawn([app = call.app, reply] {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    auto window = app.window("closing");
    reply->resolve(window != nullptr);
    if (window) (void)window->close();
  });
}

// Has the page of window `label` make a call that is answered late, and closes the window before
// the answer comes.
void close_while_pending(Call& call) {
  auto label = args::read_string(call.command, "label", call.payload);
  if (!label) return call.reply.reject(label.message());
  auto window = call.app.window(*label);
  if (!window) return call.reply.reject("no window " + *label);
  std::string api = "window." + call.app.description().page_global_name;
  (void)window->eval(api + ".core.invoke('later', {ms: 600});");
  loop::spawn([window] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    (void)window->close();
  });
  call.reply.resolve(nullptr);
}

}  // namespace

bool dispatch_probe(ipc::Call& call) {
  using Fn = void (*)(ipc::Call&);
  static const std::pair<std::string_view, Fn> table[] = {
      {"forge", forge},
      {"claim_address", claim_address},
      {"load_url", load_url},
      {"close_then", close_then},
      {"close_while_pending", close_while_pending},
  };
  for (const auto& [name, fn] : table) {
    if (name == call.command) {
      fn(call);
      return true;
    }
  }
  return false;
}

}  // namespace demo
