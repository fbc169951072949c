// Copyright Tolvaro. The text of one page call as the page bridge posts it, read defensively.
//
// The bridge, in the command channel's isolated script world, posts every call as one string of
// eight fields separated by "\n":
//
//   <launch key> \n <document> \n <ill-formed> \n <page address> \n
//   <call id> \n <payload kind> \n <payload> \n <command key>
//
// The first four fields are the bridge's own: the per-launch key, which only the bridge holds;
// the calling document's identity, a random id that the bridge makes when the document starts
// and that no script of the page ever sees (event listeners belong to it); which parts of the
// page's text were not well-formed UTF-16 ("" for none, else "payload", "key" or "payload,key":
// the engine's conversion to UTF-8 would cut such a text at its first lone surrogate, so the
// bridge sends it with every lone surrogate replaced by U+FFFD and says so here); and the calling
// document's address as the bridge reads it at call time ("" for a document with an opaque
// origin). The other four come from the page's side: the call id (the page side's own counter,
// decimal), the payload kind ("json" or "bytes"), the payload (JSON text, or the raw bytes in
// standard base64; neither ever holds a line break) and last the command key, which may hold any
// character and so runs to the end of the text. Anything may arrive here in principle, so
// nothing in the text is trusted before it has been checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/args.h"
#include "platform/base/result.h"

namespace platform::channel {

// The most argument bytes one call may carry (JSON text, or raw bytes after decoding).
inline constexpr size_t kMaxArgumentBytes = 16 * 1024 * 1024;
inline constexpr std::string_view kTooLargeText = "the call's arguments are larger than 16 MiB";

// One call read from a message. The views point into the message text.
struct CallMessage {
  std::string_view document;  // the calling document's identity
  std::string_view address;   // "" when the calling document has an opaque origin
  std::string_view id;
  bool bytes = false;  // the payload is base64 of raw bytes, not JSON text
  std::string_view payload;
  std::string_view key;  // the command key as the page sent it (lone surrogates as U+FFFD)
  // The page sent a payload or a key that was not well-formed UTF-16. Such a call is refused
  // whole, never read in part.
  bool payload_ill_formed = false;
  bool key_ill_formed = false;
};

// Reads a message posted to the channel. Nothing when the launch key is missing or wrong: such a
// message is dropped unanswered. Otherwise the call, or the text that the call is refused with
// when the rest of the message cannot be read.
std::optional<Result<CallMessage>> read_call_message(std::string_view text,
                                                     std::string_view launch_key);

// The call's arguments: parsed JSON (empty text is null) or the decoded bytes. Refused with
// kTooLargeText above `limit` bytes, or with a text that names the command key when the payload
// does not decode (a JSON payload that was not well-formed UTF-16 is not valid JSON).
Result<args::Payload> read_payload(const CallMessage& message, size_t limit = kMaxArgumentBytes);

// Standard base64 (RFC 4648, "+" and "/", padded to a multiple of four characters, no line
// breaks, unused bits zero); nothing for any other text.
std::optional<std::vector<uint8_t>> decode_base64(std::string_view text);

// Compares two keys in time that does not depend on where they first differ.
bool same_key(std::string_view a, std::string_view b);

}  // namespace platform::channel
