// Copyright Tolvaro. Desktop notifications through the freedesktop notification service.
#include "platform/notification/notifier.h"

#include <errno.h>
#include <gio/gio.h>

#include <memory>

#include "platform/base/gobject_ptr.h"
#include "platform/base/self_exe.h"

namespace platform::notification {
namespace {

// Sends desktop notifications as D-Bus Notify calls. Notifier::show has notify_args turn a Request
// into plain call arguments and hands the spawner a task; the task runs display, which finds the
// bus address, connects, calls and closes again. Texts are mended to UTF-8 only when
// notify_parameters packs them for the wire, so a NotifyArgs may hold other bytes. Each GLib
// failure becomes an error text with the step's name in front.
Error gio_error(std::string_view what, GError* error) {
  return make_error(std::string(what) + ": " + (error != nullptr ? error->message : "failed"));
}

// D-Bus strings must be UTF-8; texts that come from elsewhere than a JSON reader are mended.
GVariant* string_variant(const std::string& text) {
  return g_variant_new_string(lossy_utf8(text).c_str());
}

GVariant* notify_parameters(const NotifyArgs& args) {
  GVariantBuilder actions;
  // The type is given at the start because an empty array has no element to take it from, and
  // notify_args leaves `actions` empty.
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const auto& action : args.actions)
    g_variant_builder_add_value(&actions, string_variant(action));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [key, value] : args.hints) {
    g_variant_builder_add(&hints, "{sv}", lossy_utf8(key).c_str(), string_variant(value));
  }
  // The order is fixed by the Notify method and gives the type (susssasa{sv}i). The tuple takes
  // over the floating pieces, so they are not released here.
  GVariant* items[] = {string_variant(args.app_name), g_variant_new_uint32(args.replaces_id),
                       string_variant(args.app_icon), string_variant(args.summary),
                       string_variant(args.body),     g_variant_builder_end(&actions),
                       g_variant_builder_end(&hints), g_variant_new_int32(args.expire_timeout)};
  return g_variant_new_tuple(items, G_N_ELEMENTS(items));
}

}  // namespace

Request& Request::title(std::string value) {
  title_ = std::move(value);
  return *this;
}
Request& Request::body(std::string value) {
  body_ = std::move(value);
  return *this;
}
// An empty string still counts as set: after icon(""), notify_args sends an empty app_icon and
// does not fall back to the application name.
Request& Request::icon(std::string value) {
  icon_ = std::move(value);
  return *this;
}
Request& Request::sound(std::string value) {
  sound_ = std::move(value);
  return *this;
}

NotifyArgs notify_args(const Request& request, std::string_view app_name) {
  NotifyArgs args;
  args.app_name = std::string(app_name);
  args.app_icon = request.icon() ? *request.icon() : args.app_name;
  args.summary = request.title();
  args.body = request.body();
  if (request.sound()) args.hints["sound-name"] = *request.sound();
  return args;
}

Result<void> display(const NotifyArgs& args, const std::optional<std::string>& bus_address) {
  GError* raw = nullptr;
  // A given address is duplicated so that both branches yield GLib memory, which one owner can
  // free.
  GFreePtr<char> address(bus_address
                             ? g_strdup(bus_address->c_str())
                             : g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!address) return gio_error("no session bus", error.get());
  // A connection of its own per notification: nothing is shared between displays, and a bus
  // that goes away cannot end the process (as the shared connection's exit-on-close would).
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  // GLib wants the error location to be null on entry. `error` has taken over the earlier value,
  // so `raw` is cleared before each further call.
  raw = nullptr;
  auto bus = GObjectPtr<GDBusConnection>::adopt(
      g_dbus_connection_new_for_address_sync(address.get(), flags, nullptr, nullptr, &raw));
  error.reset(raw);
  if (!bus) return gio_error("cannot connect to the session bus", error.get());
  raw = nullptr;
  // Blocks the calling thread until the reply comes or the default timeout (-1) runs out, which is
  // why show() runs it as a task. A reply of another type than (u) counts as a failure.
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify", notify_parameters(args), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
  error.reset(raw);
  // Closes before the reply is checked, so the connection is also closed when the call failed. The
  // result of closing is ignored.
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  if (!reply) return gio_error("Notify failed", error.get());
  guint32 id = 0;
  g_variant_get(reply.get(), "(u)", &id);  // the server's id; nothing here needs it
  return {};
}

std::string executable_file_name() {
  auto path = read_link_target("/proc/self/exe");
  if (path) return lossy_utf8(file_name_of(*path));
  return lossy_utf8(program_invocation_short_name);
}

Notifier::Notifier(std::string app_name, Spawner spawn, std::optional<std::string> bus_address)
    : app_name_(std::move(app_name)),
      spawn_(std::move(spawn)),
      bus_address_(std::move(bus_address)) {}

Result<void> Notifier::show(Request request) const {
  // The arguments are built on the caller's thread and captured by value with the address, so the
  // task does not need the Notifier to be alive.
  spawn_([args = notify_args(request, app_name_), address = bus_address_] {
    (void)display(args, address);
  });
  return {};
}

}  // namespace platform::notification
