// Copyright Tolvaro. The URL opener service: opening addresses and paths on the desktop.
#include "platform/opener/service.h"
#include "platform/app/description.h"

#include "platform/base/args.h"
#include "platform/loop/tasks.h"
#include "platform/opener/link_click.h"
#include "platform/opener/reveal.h"
#include "platform/opener/scope.h"

namespace platform::opener {
namespace {

// An optional string argument: absent or null is none; the channel's texts otherwise.
Result<std::optional<std::string>> read_optional_string(const ipc::Call& call,
                                                        std::string_view key) {
  // A byte payload has no JSON value, and std::get below would throw on it. read_string is called
  // here just for its error text; taking error() untested relies on it failing for bytes.
  if (call.payload.is_bytes()) {
    auto bytes = args::read_string(call.command, key, call.payload);
    return bytes.error();
  }
  const auto& value = std::get<nlohmann::json>(call.payload.v);
  // `find` with a key is only meaningful on an object, so any other JSON value counts as having no
  // such argument.
  if (!value.is_object()) return std::optional<std::string>();
  auto it = value.find(key);
  if (it == value.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) {
    return args::wrap_arg_error(call.command, key, args::invalid_type(*it, "a string"));
  }
  return std::optional<std::string>(it->get<std::string>());
}

// A page sees success as null and failure as the error's message.
void answer(ipc::Call& call, const Result<void>& done) {
  if (done) {
    call.reply.resolve(nullptr);
  } else {
    call.reply.reject(done.message());
  }
}

}  // namespace

OpenerService::OpenerService(OpenerOptions options)
    : options_(std::move(options)),
      opener_(options_.probe_files, options_.search_path),
      revealer_(std::make_unique<Revealer>(opener_, options_.bus_address)) {}

// Keeps the authority that check_scope needs later. Until this has run, authority_ is null and
// each "open_url" from a page is refused.
Result<void> OpenerService::init(app::AppHandle& app, const nlohmann::json&) {
  authority_ = app.description().authority;
  if (options_.open_js_links_on_click) {
    app.add_page_script(link_click_script(app.description().page_global_name));
  }
  return {};
}

Result<void> OpenerService::open_url(std::string_view url,
                                     const std::optional<std::string>& with) const {
  return opener_.open(url, with);
}

Result<void> OpenerService::open_path(std::string_view path,
                                      const std::optional<std::string>& with) const {
  return opener_.open(path, with);
}

void OpenerService::reveal_item_in_dir(std::string_view path, Revealer::Done done) const {
  revealer_->reveal(path, std::move(done));
}

bool OpenerService::handle_command(ipc::Call& call) {
  const std::string& command = call.command;
  if (command != "open_url" && command != "open_path" && command != "reveal_item_in_dir") {
    return false;
  }
  if (command == "reveal_item_in_dir") {
    // Asynchronous on the bus; only its fallback waits, on a worker of its own.
    auto path = args::read_string(call.command, "path", call.payload);
    if (!path) {
      call.reply.reject(path.message());
      return true;
    }
    auto shared = std::make_shared<ipc::Call>(std::move(call));
    reveal_item_in_dir(*path, [shared](Result<void> done) { answer(*shared, done); });
    return true;
  }
  // Starting a program waits for its exec; that stays off the event loop.
  auto shared = std::make_shared<ipc::Call>(std::move(call));
  loop::spawn([this, shared] { run_command(*shared); });
  return true;
}

void OpenerService::run_command(ipc::Call& call) const {
  std::string_view key = call.command == "open_url" ? "url" : "path";
  auto target = args::read_string(call.command, key, call.payload);
  if (!target) return call.reply.reject(target.message());
  auto with = read_optional_string(call, "with");
  if (!with) return call.reply.reject(with.message());
  if (call.command == "open_path") return answer(call, open_path(*target, *with));
  auto allowed = check_scope(call, *target, *with);
  if (!allowed) return call.reply.reject(allowed.message());
  answer(call, open_url(*target, *with));
}

Result<void> OpenerService::check_scope(const ipc::Call& call, std::string_view url,
                                        const std::optional<std::string>& with) const {
  std::optional<std::string_view> program;
  if (with) program = *with;
  // Without an authority of the application's nothing grants an address: every one is refused.
  const access::Authority& authority = authority_ ? *authority_ : access::Authority::none();
  auto command_scope = authority.command_scope_of<ScopeEntry>(call.admission);
  if (!command_scope) return command_scope.error();
  auto global_scope = authority.global_scope_of<ScopeEntry>("opener");
  if (!global_scope) return global_scope.error();
  return check_open_url(*command_scope, *global_scope, url, program);
}

}  // namespace platform::opener
