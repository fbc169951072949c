// Copyright Tolvaro. Answering a command-channel request, and reading its body.
#define G_LOG_DOMAIN "platform-ipc"

#include "platform/ipc/request.h"

#include <libsoup/soup.h>

#include "platform/app/main_queue.h"

namespace platform::ipc {

void Channel::Request::finish(int status, const std::string& json) {
  app::assert_main_thread("command channel reply");
  if (finished) return;
  finished = true;
  GBytesPtr body(g_bytes_new(json.data(), json.size()));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body.get()));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), gint64(json.size())));
  webkit_uri_scheme_response_set_status(response.get(), guint(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
  // The page's fetch reads the answer only when the response admits the caller's origin.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              origin.empty() ? "*" : origin.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request.get(), response.get());
}

void Channel::Request::fail(const char* message) {
  app::assert_main_thread("command channel reply");
  if (finished) return;
  finished = true;
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, message));
  webkit_uri_scheme_request_finish_error(request.get(), error.get());
}

namespace {

// An asynchronous read of a body stream, chunk by chunk.
struct BodyRead {
  GObjectPtr<GInputStream> stream;
  size_t limit;
  std::vector<uint8_t> data;
  std::function<void(Result<std::vector<uint8_t>>)> done;
};

constexpr gsize kChunk = 64 * 1024;
constexpr const char* kTooLarge = "the call's arguments are larger than 16 MiB";

void read_next(BodyRead* read);

void on_chunk(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  auto* read = static_cast<BodyRead*>(data);
  try {
    GError* raw = nullptr;
    GBytesPtr chunk(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &raw));
    GErrorPtr error(raw);
    if (error) {
      auto done = std::move(read->done);
      delete read;
      done(make_error(std::string("could not read the call's body: ") + error->message));
      return;
    }
    gsize size = 0;
    const auto* bytes = static_cast<const uint8_t*>(g_bytes_get_data(chunk.get(), &size));
    if (size == 0 || read->data.size() + size > read->limit) {
      auto done = std::move(read->done);
      std::vector<uint8_t> body = std::move(read->data);
      bool too_big = size != 0;
      delete read;
      if (too_big) return done(make_error(kTooLarge));
      return done(std::move(body));
    }
    read->data.insert(read->data.end(), bytes, bytes + size);
    read_next(read);
  } catch (...) {
    g_critical("reading a call's body failed");
  }
}

void read_next(BodyRead* read) {
  g_input_stream_read_bytes_async(read->stream.get(), kChunk, G_PRIORITY_DEFAULT, nullptr,
                                  on_chunk, read);
}

// A pollable body (WebKit's own form-data stream is one) is read without blocking, right away;
// only when it has nothing yet does the read wait on the main loop for it. That keeps a small
// call within one loop turn instead of a worker-thread round trip per chunk.
struct PolledRead {
  GObjectPtr<GInputStream> stream;
  size_t limit;
  std::vector<uint8_t> data;
  std::function<void(Result<std::vector<uint8_t>>)> done;

  // Reads what is there; true once the body has ended or failed and `done` has been called.
  bool pump() {
    auto* pollable = G_POLLABLE_INPUT_STREAM(stream.get());
    uint8_t buffer[16 * 1024];
    for (;;) {
      GError* raw = nullptr;
      gssize n = g_pollable_input_stream_read_nonblocking(pollable, buffer, sizeof buffer,
                                                          nullptr, &raw);
      GErrorPtr error(raw);
      if (n > 0) {
        if (data.size() + size_t(n) > limit) return finish(make_error(kTooLarge));
        data.insert(data.end(), buffer, buffer + n);
        continue;
      }
      if (n == 0) return finish(std::move(data));
      if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) return false;
      return finish(make_error(std::string("could not read the call's body: ") +
                               (error ? error->message : "unknown error")));
    }
  }

  bool finish(Result<std::vector<uint8_t>> result) {
    auto callback = std::move(done);
    callback(std::move(result));
    return true;
  }

  static gboolean on_ready(gpointer self) noexcept {
    try {
      return static_cast<PolledRead*>(self)->pump() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    } catch (...) {
      g_critical("reading a call's body failed");
      return G_SOURCE_REMOVE;
    }
  }
  static void destroy(gpointer self) noexcept { delete static_cast<PolledRead*>(self); }
};

bool read_pollable(GObjectPtr<GInputStream>& stream, size_t limit,
                   std::function<void(Result<std::vector<uint8_t>>)>& done) {
  auto* pollable = G_IS_POLLABLE_INPUT_STREAM(stream.get())
                       ? G_POLLABLE_INPUT_STREAM(stream.get())
                       : nullptr;
  if (!pollable || !g_pollable_input_stream_can_poll(pollable)) return false;
  auto read = std::make_unique<PolledRead>(PolledRead{stream, limit, {}, std::move(done)});
  if (read->pump()) return true;
  // The source owns the read from here and frees it when it is removed.
  GSource* source = g_pollable_input_stream_create_source(pollable, nullptr);
  g_source_set_callback(source, &PolledRead::on_ready, read.release(), &PolledRead::destroy);
  g_source_attach(source, nullptr);
  g_source_unref(source);
  return true;
}

}  // namespace

void read_body(WebKitURISchemeRequest* request, size_t limit,
               std::function<void(Result<std::vector<uint8_t>>)> done) {
  auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return done(std::vector<uint8_t>{});
  if (read_pollable(stream, limit, done)) return;
  read_next(new BodyRead{std::move(stream), limit, {}, std::move(done)});
}

}  // namespace platform::ipc
