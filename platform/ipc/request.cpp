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
      if (too_big) return done(make_error("the call's arguments are larger than 16 MiB"));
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

// A body held in memory reads at once without waiting, which saves a loop turn per call.
bool read_memory_body(GInputStream* stream, size_t limit,
                      std::function<void(Result<std::vector<uint8_t>>)>& done) {
  if (!G_IS_MEMORY_INPUT_STREAM(stream)) return false;
  std::vector<uint8_t> data;
  uint8_t buffer[16 * 1024];
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n < 0) return false;
    if (n == 0) break;
    if (data.size() + size_t(n) > limit) {
      done(make_error("the call's arguments are larger than 16 MiB"));
      return true;
    }
    data.insert(data.end(), buffer, buffer + n);
  }
  done(std::move(data));
  return true;
}

}  // namespace

void read_body(WebKitURISchemeRequest* request, size_t limit,
               std::function<void(Result<std::vector<uint8_t>>)> done) {
  auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return done(std::vector<uint8_t>{});
  if (read_memory_body(stream.get(), limit, done)) return;
  read_next(new BodyRead{std::move(stream), limit, {}, std::move(done)});
}

}  // namespace platform::ipc
