// Copyright Tolvaro. The one-time reply of a page call.
#include <utility>

#include "platform/base/json.h"
#include "platform/ipc/call.h"

namespace platform::ipc {
namespace {
// Passes the outcome of a page call to its sink at most once: an answer takes the sink out before
// calling it, so a later one finds nothing to call. A Reply that is destroyed or assigned over
// while still holding its sink rejects with this text, itself a JSON string.
constexpr const char* kDroppedText = "\"call dropped without an answer\"";
}

Reply::Reply(Sink sink) : sink_(std::move(sink)) {}

// The exchange leaves `other` empty for certain, so its destructor does not answer the call too.
Reply::Reply(Reply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (auto old = std::exchange(sink_, nullptr)) old(false, kDroppedText);
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Reply::~Reply() {
  if (auto sink = std::exchange(sink_, nullptr)) sink(false, kDroppedText);
}

void Reply::resolve(const nlohmann::json& value) {
  if (auto sink = std::exchange(sink_, nullptr)) sink(true, json::write_compact(value));
}

void Reply::resolve_text(std::string json_text) {
  if (auto sink = std::exchange(sink_, nullptr)) sink(true, std::move(json_text));
}

void Reply::reject(const nlohmann::json& value) {
  if (auto sink = std::exchange(sink_, nullptr)) sink(false, json::write_compact(value));
}

}  // namespace platform::ipc
