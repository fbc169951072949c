// Copyright Tolvaro. The desktop's notification server, reached asynchronously over one bus
// connection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notification/request.h"

namespace platform::notification {

// The server's signals, delivered on the main thread.
struct DaemonSignals {
  std::function<void(std::uint32_t id, std::string action_key)> action_invoked;
  std::function<void(std::uint32_t id, std::uint32_t reason)> closed;
  // The server that gave the ids so far has gone (its name changed hands or was given up, or
  // the bus closed the connection): its notifications went with it, and a new server numbers
  // its own from the start, so the old ids name nothing, or another program's.
  std::function<void()> server_gone;
};

// A client of org.freedesktop.Notifications on the session bus (or the bus at `bus_address`).
// It opens one private connection when first used (a shared connection would end the process
// when the bus goes away) and opens a new one after the bus has closed it. Every call is
// asynchronous on the main context of the thread that made the client, and every callback runs
// there exactly once; no thread ever waits for the bus. Destroying the client, or shutdown(),
// cancels what is in flight: the callbacks of those calls then run with a failure.
// The text with "&", "<" and ">" written as entities, as a server that reads the body as markup
// ("body-markup") shows plain text.
std::string escape_markup(std::string_view text);

class DaemonClient {
 public:
  explicit DaemonClient(std::optional<std::string> bus_address, DaemonSignals signals = {});
  ~DaemonClient();
  DaemonClient(const DaemonClient&) = delete;
  DaemonClient& operator=(const DaemonClient&) = delete;

  // Notify; `done` gets the server's id, or nothing when there is no bus, no server or an
  // error reply.
  void notify(const NotifyArgs& args, std::function<void(std::optional<std::uint32_t>)> done);
  // CloseNotification; the outcome is not reported (the notification may have gone already).
  void close(std::uint32_t id);
  // GetCapabilities; none when the server cannot be asked.
  void capabilities(std::function<void(std::vector<std::string>)> done);
  // Whether something owns org.freedesktop.Notifications on the bus now.
  void has_server(std::function<void(bool)> done);
  // Cancels everything in flight and closes the connection; later calls fail at once.
  void shutdown();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::notification
