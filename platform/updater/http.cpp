// Copyright Tolvaro. One HTTPS GET of the update service, asynchronous on a main context.
#define G_LOG_DOMAIN "platform-updater"

#include "platform/updater/http.h"

#include <libsoup/soup.h>

#include "platform/base/gasync.h"
#include "platform/base/gobject_ptr.h"
#include "platform/base/gsignal.h"
#include "platform/base/gsource.h"

namespace platform::updater::http {
namespace {

using GUriPtr = std::unique_ptr<GUri, CDeleter<g_uri_unref>>;

// Runs one GET as a chain of asynchronous steps, each started by the callback of the one before:
// load the TLS database, open a session, send, follow redirects by sending again, then read the
// body chunk by chunk. Each pending step holds a strong reference to the fetch, so it lives until
// the chain stops. Two deadlines watch from outside; when one fires it records its ending and
// cancels, and the step in flight reports it. Every path closes through finish(), which calls the
// done handler at most once.
constexpr gsize kChunkSize = 64 * 1024;
constexpr auto kUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

// Other 3xx codes, such as 304, are not followed and go to the response handler as final answers.
bool is_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string error_text(const GError* error, std::string_view fallback) {
  return error != nullptr ? error->message : std::string(fallback);
}

class FetchImpl : public Fetch, public std::enable_shared_from_this<FetchImpl> {
 public:
  FetchImpl(Transport transport, Handlers handlers)
      : transport_(std::move(transport)), handlers_(std::move(handlers)) {}

  void begin(const std::string& address) {
    // The deadlines are members of this object, so a strong pointer in their callbacks would form
    // a cycle and keep the fetch alive.
    std::weak_ptr<FetchImpl> weak = shared_from_this();
    stall_ = std::make_unique<Deadline>([weak] {
      if (auto self = weak.lock()) self->end_with({End::Stalled, 0, "no data arrived"});
    });
    total_ = std::make_unique<Deadline>([weak] {
      if (auto self = weak.lock()) self->end_with({End::TimedOut, 0, "the time limit ran out"});
    });
    started_ = std::chrono::steady_clock::now();
    stall_->arm_in(transport_.stall_time);
    total_->arm_in(transport_.total_time);
    auto self = shared_from_this();
    load_tls_database(transport_.tls, cancellable_.get(),
                      [self, address](GObjectPtr<GTlsDatabase> database) {
                        // A limit may run out while the database loads. Its ending is then the one
                        // to report, whatever the load returned.
                        if (self->ending_) return self->finish(*self->ending_);
                        if (!database) return self->finish({End::NoResponse, 0, "no TLS database"});
                        self->open(database.get(), address);
                      });
  }

  void set_total_time(std::chrono::milliseconds total) override {
    if (finished_) return;
    // The new total counts from started_, so the time already used is taken off: a total of 2168 s
    // set 3 s after the start arms the deadline for another 2165 s.
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started_);
    total_->arm_in(std::chrono::duration_cast<std::chrono::microseconds>(total) - elapsed);
  }

 private:
  void open(GTlsDatabase* database, const std::string& address) {
    // libsoup applies "timeout", in whole seconds, to socket waits in general and not only to
    // connecting. kUserAgent views a string literal, so data() is null-terminated as the varargs
    // call needs.
    session_ = GObjectPtr<SoupSession>::adopt(soup_session_new_with_options(
        "user-agent", kUserAgent.data(), "tls-database", database, "timeout",
        static_cast<guint>(transport_.connect_timeout.count()), nullptr));
    // The request carries the headers the program chose and the client's own (Host), no
    // Accept-Encoding: the body is read as the server sends it.
    soup_session_remove_feature_by_type(session_.get(), SOUP_TYPE_CONTENT_DECODER);
    GError* raw = nullptr;
    GUriPtr uri(g_uri_parse(address.c_str(), kUriFlags, &raw));
    GErrorPtr error(raw);
    if (!uri) return finish({End::NoResponse, 0, error_text(error.get(), "not a URL")});
    send(uri.get());
  }

  // Both the first request and each redirect come through here, so an https address that redirects
  // to http is refused unless allow_insecure is set.
  void send(GUri* uri) {
    const char* scheme = g_uri_get_scheme(uri);
    const bool https = g_ascii_strcasecmp(scheme, "https") == 0;
    const bool http = g_ascii_strcasecmp(scheme, "http") == 0;
    if (!https && !(http && transport_.allow_insecure)) {
      return finish({End::NoResponse, 0, std::string("the protocol is not allowed: ") + scheme});
    }
    message_ = GObjectPtr<SoupMessage>::adopt(soup_message_new_from_uri("GET", uri));
    // Without this flag libsoup would follow redirects itself, past the scheme test above and the
    // count in redirect().
    soup_message_set_flags(message_.get(), SOUP_MESSAGE_NO_REDIRECT);
    if (!transport_.accept.empty()) {
      soup_message_headers_replace(soup_message_get_request_headers(message_.get()), "Accept",
                                   transport_.accept.c_str());
    }
    const bool invalid_certs = transport_.accept_invalid_certs;
    const bool invalid_names = transport_.accept_invalid_hostnames;
    accept_guard_ = connect<gboolean(SoupMessage*, GTlsCertificate*, GTlsCertificateFlags)>(
        message_.get(), "accept-certificate",
        [invalid_certs, invalid_names](SoupMessage*, GTlsCertificate*, GTlsCertificateFlags f) {
          // Each option forgives only its own kind of error. For an unknown issuer together with a
          // wrong host name, accept_invalid_certs alone leaves BAD_IDENTITY and the connection is
          // refused; with both options nothing is left and it is accepted. With neither, any
          // reported error refuses.
          unsigned left = f;
          if (invalid_names) left &= ~unsigned(G_TLS_CERTIFICATE_BAD_IDENTITY);
          if (invalid_certs) left &= unsigned(G_TLS_CERTIFICATE_BAD_IDENTITY);
          return left == 0 ? TRUE : FALSE;
        });
    auto self = shared_from_this();
    auto done = on_ready([self](GObject* source, GAsyncResult* result) {
      GError* raw = nullptr;
      auto stream = GObjectPtr<GInputStream>::adopt(
          soup_session_send_finish(SOUP_SESSION(source), result, &raw));
      GErrorPtr error(raw);
      self->sent(std::move(stream), error.get());
    });
    soup_session_send_async(session_.get(), message_.get(), G_PRIORITY_DEFAULT, cancellable_.get(),
                            done.function, done.data);
  }

  void sent(GObjectPtr<GInputStream> stream, const GError* error) {
    // After a limit has cancelled the request, error only says "cancelled". Testing ending_ first
    // keeps the real cause, Stalled or TimedOut.
    if (ending_) return finish(*ending_);
    if (!stream) return finish({End::NoResponse, 0, error_text(error, "no response")});
    const unsigned status = soup_message_get_status(message_.get());
    SoupMessageHeaders* headers = soup_message_get_response_headers(message_.get());
    const char* location = soup_message_headers_get_one(headers, "Location");
    if (is_redirect(status) && location != nullptr) return redirect(location);
    std::optional<std::uint64_t> length;
    // A chunked body, or one that ends with the connection, announces no length; it stays empty
    // and read() then has nothing to compare with.
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
      length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
    }
    // Kept for the endings that read() reports later, when the message is no longer consulted.
    status_ = status;
    length_ = length;
    if (!handlers_.response(status, length)) return finish({End::Declined, status, {}});
    stream_ = std::move(stream);
    read_next();
  }

  void redirect(const char* location) {
    // With a maximum of 10 the tenth redirect is followed and the eleventh ends the request.
    if (++redirects_ > transport_.max_redirects) {
      return finish({End::NoResponse, 0, "too many redirects"});
    }
    GError* raw = nullptr;
    // Location may be relative, so it is resolved against the address just requested. The string
    // belongs to message_'s headers and must be parsed before send() replaces message_.
    GUriPtr target(
        g_uri_parse_relative(soup_message_get_uri(message_.get()), location, kUriFlags, &raw));
    GErrorPtr error(raw);
    if (!target) return finish({End::NoResponse, 0, error_text(error.get(), "bad redirect")});
    send(target.get());
  }

  void read_next() {
    auto self = shared_from_this();
    auto done = on_ready([self](GObject* source, GAsyncResult* result) {
      GError* raw = nullptr;
      GBytesPtr bytes(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &raw));
      GErrorPtr error(raw);
      self->read(std::move(bytes), error.get());
    });
    g_input_stream_read_bytes_async(stream_.get(), kChunkSize, G_PRIORITY_DEFAULT,
                                    cancellable_.get(), done.function, done.data);
  }

  void read(GBytesPtr bytes, const GError* error) {
    if (ending_) return finish(*ending_);
    if (!bytes) return finish({End::BrokeOff, status_, error_text(error, "read failed")});
    // An empty read marks the end of the body. With 1000 bytes promised and 400 received it is
    // BrokeOff; without a promised length it counts as Complete.
    if (g_bytes_get_size(bytes.get()) == 0) {
      // The client takes a connection that closes early as the end of an HTTP/1.0 body, so the
      // promised length is checked here.
      if (length_ && received_ < *length_) {
        return finish({End::BrokeOff, status_,
                       "the body ended after " + std::to_string(received_) + " of " +
                           std::to_string(*length_) + " bytes"});
      }
      return finish({End::Complete, status_, {}});
    }
    received_ += g_bytes_get_size(bytes.get());
    // Each chunk that arrives restarts the stall limit; the total limit runs on untouched.
    stall_->arm_in(transport_.stall_time);
    auto self = shared_from_this();
    // The next read starts only when the handler answers, so a slow consumer holds the server back
    // and at most one chunk is pending here. The handler has to answer in the end, as nothing else
    // continues the chain.
    handlers_.chunk(bytes.get(), [self](std::optional<std::string> stop) {
      if (self->finished_) return;
      // A reason from the handler takes precedence over a limit that ran out while it was working.
      if (stop) return self->finish({End::Stopped, self->status_, std::move(*stop)});
      if (self->ending_) return self->finish(*self->ending_);
      self->read_next();
    });
  }

  // A limit ends the request: the operation in flight fails as cancelled, and its
  // callback (or the chunk handler's answer) finishes with this ending.
  void end_with(Ending ending) {
    // The first limit to fire wins; a later one changes nothing.
    if (finished_ || ending_) return;
    ending_ = std::move(ending);
    g_cancellable_cancel(cancellable_.get());
  }

  void finish(Ending ending) {
    if (finished_) return;
    // Set before anything else, so that a callback triggered by the cleanup below finds the
    // request already finished.
    finished_ = true;
    stall_.reset();
    total_.reset();
    // After an early ending such as Declined, this also abandons the rest of the response.
    g_cancellable_cancel(cancellable_.get());
    accept_guard_.disconnect();
    // The done handler is moved out first because clearing handlers_ releases everything the
    // handlers captured, which breaks reference cycles with their owner. It is called last, once
    // this object needs nothing more from its own state.
    auto done = std::move(handlers_.done);
    handlers_ = {};
    if (done) done(std::move(ending));
  }

  Transport transport_;
  Handlers handlers_;
  GObjectPtr<GCancellable> cancellable_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  GObjectPtr<SoupSession> session_;
  GObjectPtr<SoupMessage> message_;
  GObjectPtr<GInputStream> stream_;
  SignalGuard accept_guard_;
  std::unique_ptr<Deadline> stall_, total_;
  std::chrono::steady_clock::time_point started_;
  // Set only by a limit; the other endings go straight to finish().
  std::optional<Ending> ending_;
  bool finished_ = false;
  long redirects_ = 0;
  unsigned status_ = 0;
  std::optional<std::uint64_t> length_;
  std::uint64_t received_ = 0;
};

}  // namespace

std::shared_ptr<Fetch> Fetch::start(const std::string& address, Transport transport,
                                    Handlers handlers) {
  // begin() uses shared_from_this(), which works only once a shared_ptr owns the object, so the
  // start cannot move into the constructor.
  auto fetch = std::make_shared<FetchImpl>(std::move(transport), std::move(handlers));
  fetch->begin(address);
  return fetch;
}

}  // namespace platform::updater::http
