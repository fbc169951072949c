// Copyright Tolvaro. One command-channel request in flight, and how it is answered.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "platform/base/gobject_ptr.h"
#include "platform/base/result.h"
#include "platform/ipc/channel.h"

namespace platform::ipc {

// Holds its reference on the engine's request until it has been finished, so every request is
// finished even when its page has gone in the meantime. Main thread only.
struct Channel::Request {
  GObjectPtr<WebKitURISchemeRequest> request;
  std::string origin;  // the Origin header as sent, echoed for CORS
  std::string key;     // the command key, decoded
  std::string window_label;
  Admission admission;
  bool bytes = false;
  bool finished = false;

  // Answers with a status and a JSON body; the second and later answers are ignored.
  void finish(int status, const std::string& json);
  // Fails the request at the transport level: the page's fetch rejects with no detail.
  void fail(const char* message);
};

// Reads the request's body on the main loop, up to `limit` bytes; a longer body is an error.
void read_body(WebKitURISchemeRequest* request, size_t limit,
               std::function<void(Result<std::vector<uint8_t>>)> done);

}  // namespace platform::ipc
