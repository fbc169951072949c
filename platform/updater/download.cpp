// Copyright Tolvaro. Downloading an update package into a private file and verifying it.
#define G_LOG_DOMAIN "platform-updater"

#include "platform/updater/download.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixoutputstream.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <span>

#include "platform/base/gasync.h"
#include "platform/base/gobject_ptr.h"
#include "platform/base/syserror.h"
#include "platform/updater/minisign.h"

namespace platform::updater {
namespace {

// Fetches an update package over HTTP into a nameless file, bounds its size and duration, and
// hands it over once its signature has verified. start_download() makes the file and ties a Run to
// an http::Fetch. The fetch then calls response() to judge status and length, chunk() to write the
// body piece by piece, and ended() to turn a failure into an error text or go on to verify(). The
// callbacks share the Run and so keep it alive. Its package->size grows after each finished write
// and tells verify_package() how much to map.
constexpr std::string_view kNotDownloaded = "the update could not be downloaded: ";
constexpr std::string_view kRefused = "the update package was refused and removed: ";

Error not_downloaded(std::string_view why) {
  return make_error(std::string(kNotDownloaded) + std::string(why));
}

// Whole seconds are shown as such, anything else in milliseconds: 30000 gives "30 s", 1500 gives
// "1500 ms".
std::string seconds_text(std::chrono::milliseconds time) {
  auto ms = time.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

// A file only this process can reach: made without a name where the file system allows it, or
// named and removed at once. Either way it is gone when the descriptor is closed.
Result<UniqueFd> private_file(const std::string& dir) {
  // Any failure of O_TMPFILE, not just a lack of support, leads to the named fallback below; a
  // directory that cannot be written then fails there and is reported once.
  UniqueFd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd) return fd;
  std::string pattern = dir + "/.update-XXXXXX";
  // mkostemp() writes the chosen name into pattern, which is why the string must be mutable and
  // why unlink() can use it afterwards.
  fd = UniqueFd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) {
    return not_downloaded("cannot make a private file in `" + dir + "`: " + os_error_text(errno));
  }
  ::unlink(pattern.c_str());
  return fd;
}

// The state of one download, kept alive by the operations in flight.
struct Run : std::enable_shared_from_this<Run> {
  DownloadRequest request;
  DownloadEvents events;
  DownloadDone done;
  std::shared_ptr<Package> package = std::make_shared<Package>();
  GObjectPtr<GOutputStream> out;
  GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  std::shared_ptr<http::Fetch> fetch;
  std::optional<std::string> failure;  // decided by a handler, reported at the end

  bool response(unsigned status, std::optional<std::uint64_t> length);
  void chunk(GBytes* bytes, std::function<void(std::optional<std::string>)> next);
  void ended(const http::Ending& ending);
  void verify();
};

bool Run::response(unsigned status, std::optional<std::uint64_t> length) {
  // 204 is a success without a body, so it cannot carry a package and is turned down with the
  // non-2xx codes. The text goes into failure because the fetch only learns "false" and comes back
  // through ended() as Declined.
  if (status < 200 || status > 299 || status == 204) {
    failure = "the server answered with status " + std::to_string(status);
    return false;
  }
  if (length && *length > request.limits.max_size) {
    failure = "the package is larger than the limit of " + std::to_string(request.limits.max_size) +
              " bytes";
    return false;
  }
  // The fetch started with the limit for a package of max_size. A known length shortens it, and
  // the cap check above must come first so that the announced size is bounded when the limit is
  // computed.
  fetch->set_total_time(download_time_limit(request.limits, length));
  if (events.started) events.started(length);
  return true;
}

void Run::chunk(GBytes* bytes, std::function<void(std::optional<std::string>)> next) {
  const gsize size = g_bytes_get_size(bytes);
  // The announced length may be absent, so the cap is also applied to the bytes that really
  // arrive, before they are written. With a cap of 100 and 90 written, a chunk of 10 passes and
  // one of 11 stops the download.
  if (package->size + size > request.limits.max_size) {
    return next("the package is larger than the limit of " +
                std::to_string(request.limits.max_size) + " bytes");
  }
  auto self = shared_from_this();
  // The asynchronous write does not copy its buffer, so the callback holds a reference to the
  // bytes until the write has finished.
  auto held = std::make_shared<GBytesPtr>(g_bytes_ref(bytes));
  auto written = on_ready([self, held, size, next](GObject* source, GAsyncResult* result) {
    GError* raw = nullptr;
    gsize count = 0;
    const bool ok = g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, &count, &raw);
    GErrorPtr error(raw);
    if (!ok) return next("cannot write the package: " + std::string(error->message));
    // The size grows only after the write and before next() asks for more. Writes therefore never
    // overlap, and when Complete arrives the size covers the whole file.
    self->package->size += size;
    if (self->events.chunk) self->events.chunk(size);
    next(std::nullopt);
  });
  g_output_stream_write_all_async(out.get(), g_bytes_get_data(held->get(), nullptr), size,
                                  G_PRIORITY_DEFAULT, cancellable.get(), written.function,
                                  written.data);
}

// Reports the outcome through done, except for Complete, which leaves that to verify(). Only
// BrokeOff and Stopped pass the fetch's detail on; Stopped carries the reason chunk() gave to
// next().
void Run::ended(const http::Ending& ending) {
  const std::string address = request.url;
  switch (ending.kind) {
    case http::End::Complete:
      if (events.finished) events.finished();
      return verify();
    case http::End::Declined:
      return done(not_downloaded(failure.value_or("the server sent no package")));
    case http::End::NoResponse:
      return done(not_downloaded("error sending request for url (" + address + ")"));
    case http::End::BrokeOff:
      return done(
          not_downloaded("the connection broke off before the end (" + ending.detail + ")"));
    case http::End::Stalled:
      return done(not_downloaded("no data arrived for " + seconds_text(request.limits.stall_time)));
    case http::End::TimedOut:
      return done(not_downloaded("it took longer than the time limit"));
    case http::End::Stopped:
      return done(not_downloaded(ending.detail));
  }
}

// Verification reads the whole package, which takes a while for a large one, so it runs on a
// GLib worker and answers on this context.
void Run::verify() {
  auto self = shared_from_this();
  auto checked = on_ready([self](GObject*, GAsyncResult* result) {
    auto* verdict = static_cast<std::string*>(g_task_propagate_pointer(G_TASK(result), nullptr));
    std::unique_ptr<std::string> owned(verdict);
    // An empty verdict means the signature verified; any text is the reason for refusal.
    if (owned && !owned->empty()) {
      self->package.reset();  // the only reference to the file: it is gone with it
      return self->done(make_error(std::string(kRefused) + *owned));
    }
    self->done(self->package);
  });
  auto task =
      GObjectPtr<GTask>::adopt(g_task_new(nullptr, nullptr, checked.function, checked.data));
  // The task owns a heap copy of the shared pointer, so the Run outlives the worker even if
  // nothing else holds it. The worker reads fd and size without a lock because all writes ended
  // before verify() was called.
  g_task_set_task_data(task.get(), new std::shared_ptr<Run>(self), [](gpointer data) noexcept {
    delete static_cast<std::shared_ptr<Run>*>(data);
  });
  g_task_run_in_thread(task.get(), [](GTask* t, gpointer, gpointer data, GCancellable*) noexcept {
    const auto& run = *static_cast<std::shared_ptr<Run>*>(data);
    std::string verdict;
    // An exception must not leave this noexcept callback, which GLib calls from C, so it becomes a
    // refusal: a package whose check could not finish is never handed over.
    try {
      auto verified = verify_package(run->package->fd.get(), run->package->size,
                                     run->request.pubkey, run->request.signature);
      if (!verified) verdict = verified.message();
    } catch (...) {
      verdict = "the package could not be verified";
    }
    // The string passes to whoever propagates the result, here the callback above; the deleter
    // runs only if nobody takes it.
    g_task_return_pointer(t, new std::string(std::move(verdict)),
                          [](gpointer p) noexcept { delete static_cast<std::string*>(p); });
  });
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its dead number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

std::chrono::milliseconds download_time_limit(const DownloadLimits& limits,
                                              std::optional<std::uint64_t> size) {
  const std::uint64_t bytes = size.value_or(limits.max_size);
  // A rate of 0 counts as 1, which avoids a division by zero. With the defaults, 64 MiB at 32
  // KiB/s takes 2048 s, and the base of 120 s makes the limit 2168 s.
  const std::uint64_t rate = std::max<std::uint64_t>(limits.slowest_rate, 1);
  return limits.base_time + std::chrono::milliseconds(bytes * 1000 / rate);
}

Result<void> verify_package(int fd, std::uint64_t size, const std::string& pubkey,
                            const std::string& signature) {
  // mmap() rejects a length of zero, so an empty package is checked as an empty span.
  if (size == 0) return minisign::verify(pubkey, {}, signature);
  // Mapping ignores the file offset, which stands at the end after the writes. The file must hold
  // at least size bytes, as touching a page beyond its end raises SIGBUS.
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return make_error("cannot read the package: " + os_error_text(errno));
  auto verified = minisign::verify(
      pubkey, std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size),
      signature);
  ::munmap(data, size);
  return verified;
}

void start_download(DownloadRequest request, DownloadEvents events, DownloadDone done) {
  auto file = private_file(request.temp_dir);
  // This failure calls done before start_download() returns, so callers must be ready for that.
  if (!file) return done(file.error());
  auto run = std::make_shared<Run>();
  run->package->fd = std::move(*file);
  // FALSE leaves closing to the Package, which has to outlive the stream with its descriptor open.
  run->out =
      GObjectPtr<GOutputStream>::adopt(g_unix_output_stream_new(run->package->fd.get(), FALSE));
  run->request = std::move(request);
  run->events = std::move(events);
  run->done = std::move(done);
  http::Transport transport = run->request.transport;
  const auto& limits = run->request.limits;
  // These overwrite whatever bounds the caller's transport carried; only its TLS settings and
  // flags survive.
  transport.connect_timeout = limits.connect_timeout;
  transport.stall_time = limits.stall_time;
  transport.total_time = download_time_limit(limits, std::nullopt);
  transport.max_redirects = limits.max_redirects;
  transport.accept.clear();
  http::Handlers handlers;
  handlers.response = [run](unsigned status, std::optional<std::uint64_t> length) {
    return run->response(status, length);
  };
  handlers.chunk = [run](GBytes* bytes, std::function<void(std::optional<std::string>)> next) {
    run->chunk(bytes, std::move(next));
  };
  handlers.done = [run](http::Ending ending) {
    // The Run holds the fetch and the fetch's handlers hold the Run. Dropping the pointer here
    // helps break that cycle.
    run->fetch.reset();  // the fetch's own reference to the run goes with its handlers
    run->ended(ending);
  };
  run->fetch = http::Fetch::start(run->request.url, std::move(transport), std::move(handlers));
}

}  // namespace platform::updater
