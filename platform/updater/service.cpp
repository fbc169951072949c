// Copyright Tolvaro. The update service: checks for updates, downloads, verifies and installs
// them.
#define G_LOG_DOMAIN "platform-updater"

#include "platform/updater/service.h"

#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/app/description.h"
#include "platform/base/gasync.h"
#include "platform/base/gobject_ptr.h"
#include "platform/base/json.h"
#include "platform/loop/main_queue.h"

namespace platform::updater {
namespace {

using nlohmann::json;

// Runs the updater's page commands over one shared State. A command is checked on the main thread,
// its call moves into a shared pointer, and the answer is sent from the callback that ends the
// work. A check stores the update it found, a download fetches that update and stores the package,
// and an install writes that package over the running image, so the commands depend on that order.
// One flag keeps downloads and installs from overlapping, while checks started together share a
// single request. State must be filled by init before a check or download can succeed.
constexpr std::string_view kBusy = "an update is already being downloaded or installed";
constexpr std::string_view kNothingToDownload =
    "there is no update to download: check for one first";
constexpr std::string_view kNothingToInstall =
    "there is no downloaded update to install: download it first";

json optional_text(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

// Keeps an unset variable apart from an empty one: unset gives nullopt, while a variable set to
// nothing gives an engaged, empty string.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

// Every key is present in the result: missing notes or a missing date become JSON null rather than
// being left out, so a page can read them without testing for the key.
nlohmann::json update_metadata(const Update& update, const semver::Version& current) {
  json out = json::object();
  out["currentVersion"] = current.to_string();
  out["version"] = update.version_text();
  out["notes"] = optional_text(update.notes);
  out["pubDate"] = optional_text(update.pub_date);
  out["url"] = update.download_url.serialize();
  out["signature"] = update.signature;
  out["manifest"] = update.raw;
  return out;
}

// Everything the service keeps, touched on the main thread only. Callbacks of the network,
// the disk and the workers hold it weakly, so they reach nothing once the service has gone.
struct UpdaterService::State : std::enable_shared_from_this<State> {
  UpdaterOptions options;
  // Empty until init succeeds. make_checker, verify and download_command test it; transport and
  // download dereference it untested and rely on those callers.
  std::optional<UpdaterSettings> settings;
  semver::Version current_version;
  std::string bundle_type;
  std::optional<std::string> appimage;  // the running image, as the desktop names it
  std::string temp_dir;
  // The check in flight, and everyone waiting for its outcome.
  bool checking = false;
  // Callers are answered in the order they joined. The list is emptied by deliver, for failures as
  // well.
  std::vector<Checker::Done> waiting;
  // What the last check found, the package downloaded for it, and whether a download or an
  // install is running.
  std::optional<Update> chosen;
  // Shared with the install worker's job, so the package outlives this pointer, and even the
  // service, while an image is being written.
  std::shared_ptr<Package> package;
  // Stays true from the start of a download through the install that follows it, with no gap in
  // which another command could slip in. It does not hold back checks.
  bool busy = false;

  Result<Checker> make_checker() const;
  void join_check(Checker::Done done);
  void deliver(const Result<std::optional<Update>>& outcome);
  http::Transport transport() const;
  void download(std::shared_ptr<ipc::Call> call, std::optional<std::string> install_to);
  void install(std::shared_ptr<ipc::Call> call, std::string target);
};

Result<Checker> UpdaterService::State::make_checker() const {
  if (!settings) return make_error("the update service is not initialised");
  auto endpoints = settings->request_endpoints();
  if (!endpoints) return endpoints.error();
  CheckerConfig config;
  config.endpoints = std::move(*endpoints);
  config.current_version = current_version;
  config.bundle_type = bundle_type;
  config.tls = options.tls.value_or(TlsFiles{});
  config.allow_insecure_transport = settings->dangerous_insecure_transport_protocol;
  config.accept_invalid_certs = settings->dangerous_accept_invalid_certs;
  config.accept_invalid_hostnames = settings->dangerous_accept_invalid_hostnames;
  config.limits = options.limits;
  return Checker::create(std::move(config));
}

// A check already in flight is joined rather than repeated: however many callers ask at once,
// one request waits on the network and every caller gets its outcome.
void UpdaterService::State::join_check(Checker::Done done) {
  // The caller is queued before anything can fail, so every outcome takes the same road through
  // deliver. With three callers in a row, the first starts the request, the next two return at the
  // test below, and deliver then runs all three callbacks.
  waiting.push_back(std::move(done));
  if (checking) return;
  auto checker = make_checker();
  if (!checker) return deliver(checker.error());
  // Set before start, so that an outcome delivered during that call would still leave the flag
  // cleared.
  checking = true;
  std::weak_ptr<State> weak = weak_from_this();
  checker->start([weak](Result<std::optional<Update>> outcome) {
    if (auto self = weak.lock()) self->deliver(outcome);
  });
}

void UpdaterService::State::deliver(const Result<std::optional<Update>>& outcome) {
  checking = false;
  // The flag is cleared and the list moved out before any callback runs. A callback may therefore
  // ask for another check: it starts a new request and joins a fresh list instead of changing the
  // one being walked.
  auto callers = std::move(waiting);
  waiting.clear();
  for (auto& done : callers) done(outcome);
}

http::Transport UpdaterService::State::transport() const {
  http::Transport t;
  t.tls = options.tls.value_or(TlsFiles{});
  t.allow_insecure = settings->dangerous_insecure_transport_protocol;
  t.accept_invalid_certs = settings->dangerous_accept_invalid_certs;
  t.accept_invalid_hostnames = settings->dangerous_accept_invalid_hostnames;
  return t;
}

// Expects settings and chosen to be set and busy to be false, as download_command has checked. An
// empty install_to ends the work after the download; a path carries it on into install with the
// same call.
void UpdaterService::State::download(std::shared_ptr<ipc::Call> call,
                                     std::optional<std::string> install_to) {
  busy = true;
  DownloadRequest request{chosen->download_url.serialize(),
                          chosen->signature,
                          settings->pubkey,
                          temp_dir,
                          transport(),
                          options.download};
  // The label and the emitter are copied into the event callbacks, so progress is reported without
  // reaching into State.
  const std::string webview = call->webview_label;
  auto emit = options.emit;
  DownloadEvents events;
  events.started = [emit, webview](std::optional<std::uint64_t> length) {
    emit(webview, kDownloadEvent,
         {{"event", "started"}, {"contentLength", length ? json(*length) : json(nullptr)}});
  };
  events.chunk = [emit, webview](std::uint64_t size) {
    emit(webview, kDownloadEvent, {{"event", "progress"}, {"chunkLength", size}});
  };
  events.finished = [emit, webview] { emit(webview, kDownloadEvent, {{"event", "finished"}}); };
  std::weak_ptr<State> weak = weak_from_this();
  start_download(std::move(request), std::move(events),
                 [weak, call, install_to](Result<std::shared_ptr<Package>> downloaded) {
                   auto self = weak.lock();
                   if (!self) return;
                   if (!downloaded) {
                     self->busy = false;
                     return call->reply.reject(downloaded.message());
                   }
                   // Stored before the install begins, since install takes its package from this
                   // field.
                   self->package = *downloaded;
                   if (!install_to) {
                     self->busy = false;
                     return call->reply.resolve(nullptr);
                   }
                   // busy is deliberately left set here; the install clears it when it finishes.
                   self->install(call, *install_to);
                 });
}

// Writing a whole image takes a while, so it runs on a GLib worker; the answer comes back here.
void UpdaterService::State::install(std::shared_ptr<ipc::Call> call, std::string target) {
  busy = true;
  struct Job {
    std::shared_ptr<Package> package;
    std::string target;
    InstallHooks hooks;
    std::string failure;
  };
  // Gives the worker all it needs, so it never touches State. An empty failure text means success.
  auto* job = new Job{package, std::move(target), options.install_hooks, {}};
  std::weak_ptr<State> weak = weak_from_this();
  auto finished = on_ready([weak, call, job](GObject*, GAsyncResult*) {
    auto self = weak.lock();
    if (!self) return;
    self->busy = false;
    if (!job->failure.empty()) return call->reply.reject(job->failure);
    // Dropping the package makes a second install answer kNothingToInstall. After a failure it is
    // kept, so install can be tried again without a new download.
    if (self->package == job->package) self->package.reset();  // installed: nothing left to do
    call->reply.resolve(nullptr);
  });
  auto task =
      GObjectPtr<GTask>::adopt(g_task_new(nullptr, nullptr, finished.function, finished.data));
  // The task owns the job and frees it when the task itself goes, which is after the finished
  // callback has run; the bare pointer captured there is valid for that long.
  g_task_set_task_data(task.get(), job,
                       [](gpointer data) noexcept { delete static_cast<Job*>(data); });
  g_task_run_in_thread(task.get(), [](GTask* t, gpointer, gpointer data, GCancellable*) noexcept {
    auto* j = static_cast<Job*>(data);
    try {
      auto done = install_appimage(j->package->fd.get(), j->package->size, j->target, j->hooks);
      if (!done) j->failure = done.message();
    } catch (...) {
      // No exception may cross GLib's C frames, so anything thrown becomes a failure text here.
      j->failure = "the update could not be installed";
    }
    // Always TRUE, even for a failed install: the result travels in the job's failure text,
    // written before this call hands the job back to the main thread.
    g_task_return_boolean(t, TRUE);
  });
}

// State has to be owned by a shared_ptr, because its methods call weak_from_this for their
// callbacks.
UpdaterService::UpdaterService(UpdaterOptions options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
}

UpdaterService::~UpdaterService() = default;

Result<void> UpdaterService::init(app::AppHandle& app, const nlohmann::json& settings) {
  auto read = read_settings(settings);
  // A bad settings value returns before State is changed.
  if (!read) return read.error();
  State& s = *state_;
  s.settings = std::move(*read);
  if (!s.options.tls) s.options.tls = TlsFiles::from_environment();
  // An emitter given in the options wins; the default one holds its own copy of the app handle.
  if (!s.options.emit) {
    s.options.emit = [app](const std::string& webview, std::string_view event,
                           const json& payload) {
      (void)app.events().emit_to(webview, event, platform::json::write_compact(payload));
    };
  }
  s.current_version = app.description().version;
  s.bundle_type = app.description().bundle_type;
  s.appimage = s.options.appimage ? s.options.appimage : environment("APPIMAGE");
  s.temp_dir = s.options.temp_dir.value_or(g_get_tmp_dir());
  return {};
}

Result<Checker> UpdaterService::checker() const {
  return state_->make_checker();
}

void UpdaterService::check(Checker::Done done) {
  std::weak_ptr<State> weak = state_;
  loop::run_on_main([weak, done = std::move(done)]() mutable {
    auto self = weak.lock();
    if (!self) return done(make_error("the update service has stopped"));
    self->join_check(std::move(done));
  });
}

// Reads State directly on the calling thread, unlike check, so it belongs on the main thread.
Result<void> UpdaterService::verify(std::span<const std::uint8_t> data,
                                    std::string_view signature) const {
  if (!state_->settings) return make_error("the update service is not initialised");
  return minisign::verify(state_->settings->pubkey, data, signature);
}

// True means the command was recognised, even if it was rejected. For an unknown name the call is
// left unmoved for the caller to deal with.
bool UpdaterService::handle_command(ipc::Call& call) {
  if (call.command == "check") {
    check_command(call);
  } else if (call.command == "download") {
    download_command(call, false);
  } else if (call.command == "download_and_install") {
    download_command(call, true);
  } else if (call.command == "install") {
    install_command(call);
  } else {
    return false;
  }
  return true;
}

void UpdaterService::check_command(ipc::Call& call) {
  auto owned = std::make_shared<ipc::Call>(std::move(call));
  std::weak_ptr<State> weak = state_;
  check([weak, owned](Result<std::optional<Update>> outcome) {
    auto self = weak.lock();
    if (!outcome) return owned->reply.reject(outcome.message());
    // A failed check leaves the earlier choice in place, but a check that finds no update clears
    // it, and a later download is then refused with kNothingToDownload.
    if (self) self->chosen = *outcome;
    if (!*outcome) return owned->reply.resolve(nullptr);
    owned->reply.resolve(
        update_metadata(**outcome, self ? self->current_version : semver::Version{}));
  });
}

void UpdaterService::download_command(ipc::Call& call, bool then_install) {
  State& s = *state_;
  if (!s.settings) return call.reply.reject("the update service is not initialised");
  // Rejections come before the call is moved from, while its reply can still be used here.
  if (s.busy) return call.reply.reject(std::string(kBusy));
  if (!s.chosen) return call.reply.reject(std::string(kNothingToDownload));
  std::optional<std::string> target;
  if (then_install) {
    // Where it would go is settled first: a program that cannot be updated downloads nothing.
    auto found = install_target(s.bundle_type, s.appimage);
    if (!found) return call.reply.reject(found.message());
    target = std::move(*found);
  }
  s.download(std::make_shared<ipc::Call>(std::move(call)), std::move(target));
}

void UpdaterService::install_command(ipc::Call& call) {
  State& s = *state_;
  if (s.busy) return call.reply.reject(std::string(kBusy));
  // Settings need no test of their own: a package is stored only by a download, which required
  // them.
  if (!s.package) return call.reply.reject(std::string(kNothingToInstall));
  auto target = install_target(s.bundle_type, s.appimage);
  if (!target) return call.reply.reject(target.message());
  s.install(std::make_shared<ipc::Call>(std::move(call)), std::move(*target));
}

}  // namespace platform::updater
