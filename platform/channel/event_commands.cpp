// Copyright Tolvaro. The page's event commands.
//
// listen {event, handler} -> listener id (the listener belongs to the calling document);
// unlisten {event, eventId} -> null;
// emit {event, payload} -> null; emit_to {target, event, payload} -> null.
// A page's emit runs as a task, so native listeners of page events run on a worker thread and
// never hold up the loop.
#define G_LOG_DOMAIN "platform-channel"

#include "platform/channel/event_commands.h"

#include "platform/base/args.h"
#include "platform/base/json.h"
#include "platform/loop/tasks.h"

namespace platform::channel {
using events::BusImpl;
using events::invalid_event_name_message;
using events::valid_event_name;
namespace {

Result<std::string> read_name(const ipc::Call& call) {
  auto name = args::read_string(call.command, "event", call.payload);
  if (!name) return name.error();
  if (!valid_event_name(*name)) return make_error(invalid_event_name_message(*name));
  return name;
}

// The payload as JSON text; a missing one is null.
std::string read_payload(const ipc::Call& call) {
  const auto& value = std::get<nlohmann::json>(call.payload.v);
  auto it = value.find("payload");
  return it == value.end() ? std::string("null") : json::write_compact(*it);
}

void listen(BusImpl& bus, ipc::Call& call) {
  auto name = read_name(call);
  if (!name) return call.reply.reject(name.message());
  auto handler = args::read_u32(call.command, "handler", call.payload);
  if (!handler) return call.reply.reject(handler.message());
  auto id = bus.listen_webview(call.webview_label, call.document, *name, *handler);
  if (!id) return call.reply.reject(id.message());
  call.reply.resolve(*id);
}

void unlisten(BusImpl& bus, ipc::Call& call) {
  auto name = read_name(call);
  if (!name) return call.reply.reject(name.message());
  auto id = args::read_u32(call.command, "eventId", call.payload);
  if (!id) return call.reply.reject(id.message());
  bus.unlisten_webview(call.webview_label, *id);
  call.reply.resolve(nullptr);
}

void emit(BusImpl& bus, ipc::Call& call, bool targeted) {
  auto name = read_name(call);
  if (!name) return call.reply.reject(name.message());
  std::string target;
  if (targeted) {
    auto t = args::read_string(call.command, "target", call.payload);
    if (!t) return call.reply.reject(t.message());
    target = std::move(t).value();
  }
  std::string payload = read_payload(call);
  auto reply = std::make_shared<ipc::Reply>(std::move(call.reply));
  loop::spawn([&bus, reply, name = std::move(name).value(), target = std::move(target),
               payload = std::move(payload), targeted]() mutable {
    auto done = targeted ? bus.emit_to(target, name, std::move(payload))
                         : bus.emit_all(name, std::move(payload));
    if (done) {
      reply->resolve(nullptr);
    } else {
      reply->reject(done.message());
    }
  });
}

}  // namespace

bool handle_event_command(BusImpl& bus, ipc::Call& call) {
  const std::string& command = call.command;
  if (command != "listen" && command != "unlisten" && command != "emit" && command != "emit_to") {
    return false;
  }
  if (call.payload.is_bytes()) {
    call.reply.reject(args::wrap_arg_error(command, "event",
                                           "command " + command +
                                               " expected a value for key event but the IPC "
                                               "call used a bytes payload")
                          .message);
    return true;
  }
  if (command == "listen") {
    listen(bus, call);
  } else if (command == "unlisten") {
    unlisten(bus, call);
  } else {
    emit(bus, call, command == "emit_to");
  }
  return true;
}

}  // namespace platform::channel
