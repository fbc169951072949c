// Copyright Tolvaro. The page command of the resource table.
#define G_LOG_DOMAIN "platform-resources"

#include "platform/resources/commands.h"

namespace platform::resources {

// Lets a page close one of its own table entries: the id is read as a u32 and closed under the
// calling web view's label, and a bad id or a failed close rejects the call.
Result<Rid> read_rid(const ipc::Call& call, std::string_view key) {
  return args::read_u32(call.command, key, call.payload);
}

bool handle_command(ipc::Call& call) {
  if (call.command != "close") return false;
  auto rid = read_rid(call);
  if (!rid) {
    call.reply.reject(rid.message());
    return true;
  }
  auto closed = table(call.app)->close(call.webview_label, *rid);
  if (closed) {
    call.reply.resolve(nullptr);
  } else {
    call.reply.reject(closed.message());
  }
  return true;
}

}  // namespace platform::resources
