// Copyright Tolvaro. One HTTPS GET of the update service, asynchronous on a main context.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <glib.h>

#include "platform/updater/tls_database.h"

namespace platform::updater {
// The product token the update service sends as its user agent.
inline constexpr std::string_view kUserAgent = "desktop-updater/1.0.0";
}  // namespace platform::updater

namespace platform::updater::http {

// How requests travel, and the bounds that keep a slow or hostile server from holding them.
struct Transport {
  TlsFiles tls;
  bool allow_insecure = false;  // also plain http (requests and redirects)
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  std::chrono::seconds connect_timeout{30};
  std::chrono::milliseconds stall_time{30000};  // no byte for this long ends the request
  // The whole request, redirects included: a server that drips a byte now and then, just inside
  // the stall limit, is cut off here.
  std::chrono::milliseconds total_time{120000};
  long max_redirects = 10;
  std::string accept;  // the Accept header; none when empty
};

// How a request ended.
enum class End {
  Complete,    // the body was read to its end
  Declined,    // the response handler wanted no body (the status says why)
  NoResponse,  // no final response: name, connection, TLS, protocol or redirect failure
  BrokeOff,    // the body broke off
  Stalled,     // nothing arrived for the stall time
  TimedOut,    // the total time ran out
  Stopped,     // the chunk handler stopped it (its reason is the detail)
};

struct Ending {
  End kind = End::NoResponse;
  unsigned status = 0;  // the final response's status, when there was one
  std::string detail;   // a text for the log or the caller
};

struct Handlers {
  // The final response (after redirects): its status and length (when the server gave one).
  // False ends the request as Declined without reading the body.
  std::function<bool(unsigned status, std::optional<std::uint64_t> length)> response;
  // One chunk of the body; the handler calls `next` once it is ready for the next (nothing), or
  // to stop the request (the reason).
  std::function<void(GBytes* chunk, std::function<void(std::optional<std::string>)> next)> chunk;
  // Once, at the end.
  std::function<void(Ending)> done;
};

// One GET with a client of its own (a new libsoup session), following redirects itself so
// that every hop keeps the scheme rule and the redirect limit. Runs on the main context that is
// the thread default when it starts; every handler runs there. No thread waits for the network.
class Fetch {
 public:
  // The request keeps itself alive until `done` has run; the pointer is for set_total_time().
  static std::shared_ptr<Fetch> start(const std::string& address, Transport transport,
                                      Handlers handlers);
  virtual ~Fetch() = default;
  // Moves the total limit (counted from the start), once the size of what comes is known.
  virtual void set_total_time(std::chrono::milliseconds total) = 0;
};

}  // namespace platform::updater::http
