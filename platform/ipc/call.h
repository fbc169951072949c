// Copyright Tolvaro. One page call as the command channel hands it on, and its one-time reply.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/access/authority.h"
#include "platform/app/handle.h"
#include "platform/base/args.h"

namespace platform::ipc {

// The route back to the calling page. Answers at most once, from any thread (the answer is
// carried to the main loop). Move-only; a reply dropped unanswered rejects the call with
// "call dropped without an answer" so the page's promise always settles.
class Reply {
 public:
  using Sink = std::function<void(bool ok, std::string json)>;
  explicit Reply(Sink sink);
  Reply(Reply&&) noexcept;
  Reply& operator=(Reply&&) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void resolve(const nlohmann::json& value);
  // Resolves with JSON text the caller wrote itself (to keep an object's member order).
  void resolve_text(std::string json_text);
  void reject(const nlohmann::json& value);
  void reject(const std::string& text) { reject(nlohmann::json(text)); }
  void reject(const char* text) { reject(nlohmann::json(text)); }
  bool answered() const { return !sink_; }

 private:
  Sink sink_;
};

struct Call {
  std::string command;  // the command name: the part after "|" of a "plugin:" key, or the bare key
  std::string key;      // the full key as the page sent it
  args::Payload payload;        // JSON arguments or raw bytes
  std::string window_label;     // the calling window
  std::string webview_label;    // the calling web view (equal to the window's in this program)
  access::Admission admission;  // the grants that admitted the call
  app::AppHandle app;
  Reply reply;
  // The calling document's identity, made by the channel's bridge and never seen by the page:
  // the event listeners that a call registers belong to this document and reach no other.
  std::string document;
};

// A handler of page calls: true when it knew the command (it has answered, or moved the call
// into a task that will); false leaves the call to the channel, which answers
// "Command {} not found".
using CommandHandler = std::function<bool(Call& call)>;

}  // namespace platform::ipc
