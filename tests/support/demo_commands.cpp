// Copyright Tolvaro. The demo application's own commands.
#include <chrono>
#include <thread>

#include "demo.h"
#include "platform/base/args.h"
#include "platform/base/json.h"
#include "platform/loop/tasks.h"

namespace demo {
namespace {

using namespace platform;
using Call = ipc::Call;

// Answers the demo page's commands by name: the dispatcher looks the command up in a fixed table,
// runs its handler, and passes names it does not find to the probes. Handlers with named arguments
// reject with the reader's message at the first bad one. The reply is given once, either before
// the handler returns or from a worker that has taken it over.
void echo(Call& call) {
  if (call.payload.is_bytes()) return call.reply.reject("echo takes JSON");
  call.reply.resolve(std::get<nlohmann::json>(call.payload.v));
}

void add(Call& call) {
  auto a = args::read_u32(call.command, "a", call.payload);
  if (!a) return call.reply.reject(a.message());
  auto b = args::read_u32(call.command, "b", call.payload);
  if (!b) return call.reply.reject(b.message());
  // Both operands are widened before the addition, so 4294967295 plus 1 gives 4294967296 instead
  // of wrapping to 0.
  call.reply.resolve(uint64_t(*a) + uint64_t(*b));
}

void bytes_len(Call& call) {
  if (!call.payload.is_bytes()) return call.reply.reject("bytes_len takes raw bytes");
  const auto& data = std::get<std::vector<uint8_t>>(call.payload.v);
  // The sum shows that the contents arrived as well as the length: bytes 255 and 255 answer length
  // 2 and sum 510, which a sum held in one byte would lose.
  uint64_t sum = 0;
  for (uint8_t b : data) sum += b;
  call.reply.resolve({{"length", data.size()}, {"sum", sum}});
}

void emit(Call& call) {
  auto name = args::read_string(call.command, "event", call.payload);
  if (!name) return call.reply.reject(name.message());
  auto payload = args::read_value(call.command, "payload", call.payload);
  if (!payload) return call.reply.reject(payload.message());
  auto done = call.app.emit(*name, *payload);
  if (!done) return call.reply.reject(done.message());
  call.reply.resolve(nullptr);
}

// Answers from a worker thread after a pause, to prove replies may come from anywhere.
void later(Call& call) {
  auto ms = args::read_u32(call.command, "ms", call.payload);
  if (!ms) return call.reply.reject(ms.message());
  // The reply moves out of the call onto the heap because it must outlive this handler. From here
  // on only the worker may answer; `call.reply` has been moved from.
  auto reply = std::make_shared<ipc::Reply>(std::move(call.reply));
  loop::spawn([reply, ms = *ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    reply->resolve("late");
  });
}

void exit_from_worker(Call& call) {
  auto code = args::read_u32(call.command, "code", call.payload);
  if (!code) return call.reply.reject(code.message());
  // The worker gets its own copy of the handle, since `call` is a reference that need not last
  // until the worker runs.
  app::AppHandle handle = call.app;
  loop::spawn([handle, code = int(*code)] {
    // The pause leaves time for the reply below to reach the page before the program exits.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    handle.exit(code);
  });
  call.reply.resolve(nullptr);
}

// A window on the program's own start page.
window::WindowOptions local_window(std::string label, std::string title) {
  window::WindowOptions options;
  options.label = std::move(label);
  options.title = std::move(title);
  options.url.kind = window::WindowUrl::Kind::LocalPath;
  options.url.local_path = "index.html";
  return options;
}

void open_local(Call& call) {
  auto made = call.app.create_window(local_window("local", "Local page"));
  if (!made) return call.reply.reject(made.message());
  call.reply.resolve(nullptr);
}

// A small always-on-top window that skips the taskbar and the pager, with size limits.
void open_panel(Call& call) {
  window::WindowOptions options = local_window("panel", "Demo panel");
  options.width = 360;
  options.height = 560;
  options.min_width = 320;
  options.min_height = 480;
  options.max_width = 420;
  options.max_height = 640;
  options.always_on_top = true;
  options.skip_taskbar = true;
  auto made = call.app.create_window(options);
  if (!made) return call.reply.reject(made.message());
  call.reply.resolve(nullptr);
}

void close_window(Call& call) {
  auto label = args::read_string(call.command, "label", call.payload);
  if (!label) return call.reply.reject(label.message());
  auto window = call.app.window(*label);
  if (!window) return call.reply.reject("no window " + *label);
  auto done = window->close();
  if (!done) return call.reply.reject(done.message());
  call.reply.resolve(nullptr);
}

void badge(Call& call) {
  auto count = args::read_u32(call.command, "count", call.payload);
  if (!count) return call.reply.reject(count.message());
  auto window = call.app.window("main");
  // A count of 0 is passed as an empty optional, not as a badge reading 0; a count of 3 is passed
  // as 3. The call resolves even when there is no main window or the badge is refused.
  if (window) (void)window->set_badge(*count ? std::optional<int64_t>(*count) : std::nullopt);
  call.reply.resolve(nullptr);
}

// Opens a window, closes it and then uses the handle that outlived it: every request must answer
// with an error and none may touch the destroyed window.
void stale_window(Call& call) {
  auto made = call.app.create_window(local_window("probe", "Probe"));
  if (!made) return call.reply.reject(made.message());
  // This shared pointer keeps the handle object alive after the window it stands for has been
  // closed, so the later requests have something to be made on.
  std::shared_ptr<window::Window> kept = *made;
  (void)kept->close();
  auto reply = std::make_shared<ipc::Reply>(std::move(call.reply));
  loop::spawn([kept, reply] {
    // The close is only asked for above, so the worker waits for it to be carried out before using
    // the handle.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    nlohmann::json out = nlohmann::json::array();
    // The braces make all six requests, left to right, before the first result is looked at. The
    // answer is an array of seven texts: these six in order, then the visibility query. An "ok" or
    // "answered" among them means that a request on the closed window was accepted.
    for (auto done : {kept->show(), kept->hide(), kept->set_focus(), kept->eval("1"), kept->close(),
                      kept->set_badge(1)}) {
      out.push_back(done ? std::string("ok") : done.message());
    }
    auto visible = kept->is_visible();
    out.push_back(visible ? std::string("answered") : visible.message());
    reply->resolve(out);
  });
}

void report(Call& call) {
  if (call.payload.is_bytes()) return call.reply.reject("report takes JSON");
  // Compact JSON escapes line breaks inside strings, so a report stays on one line of output.
  say("REPORT " + json::write_compact(std::get<nlohmann::json>(call.payload.v)));
  call.reply.resolve(nullptr);
}

}  // namespace

bool dispatch(ipc::Call& call) {
  using Fn = void (*)(ipc::Call&);
  // The names view string literals, so the static table can hold them without copying. A new
  // command needs a row here to be reachable.
  static const std::pair<std::string_view, Fn> table[] = {
      {"echo", echo},
      {"add", add},
      {"bytes_len", bytes_len},
      {"emit", emit},
      {"later", later},
      {"exit_from_worker", exit_from_worker},
      {"open_local", open_local},
      {"close_window", close_window},
      {"badge", badge},
      {"report", report},
      {"stale_window", stale_window},
      {"open_panel", open_panel},
      {"fail", [](ipc::Call& c) { c.reply.reject("deliberate failure"); }},
  };
  for (const auto& [name, fn] : table) {
    if (name == call.command) {
      fn(call);
      return true;
    }
  }
  // The result is false only when the probes do not know the name either.
  return dispatch_probe(call);
}

}  // namespace demo
