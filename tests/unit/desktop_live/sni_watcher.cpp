// Copyright Tolvaro. A stand-in status-notifier watcher for tests.
#include "sni_watcher.h"

namespace live {
namespace {

// Plays the status-notifier watcher on the session bus, and makes bus calls that keep the default
// main context running while they wait. `start` opens a separate connection, exports the object
// described by this XML and then asks for the well-known name. From then on the two static
// handlers serve it, with registrations going into `items_` and property reads coming out of it.
// The handlers run from the main context, so `items_` changes just while some code iterates it,
// such as `call_once` or `iterate_until`.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Shared between `call_once` and `on_reply`. Once `done` is set, exactly one of `reply` and
// `error` is non-null, and whoever receives the state owns it.
struct CallState {
  GVariant* reply = nullptr;
  GError* error = nullptr;
  bool done = false;
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* state = static_cast<CallState*>(data);
  state->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &state->error);
  state->done = true;
}

// One call, with the default main context run until its answer is in.
CallState call_once(GDBusConnection* connection, const char* destination, const char* path,
                    const char* interface, const char* method, GVariant* args) {
  CallState state;
  // `state` lives on this stack frame and its address goes to the callback, so the function must
  // not return before `done`. The 5000 ms timeout also ends in the callback, with an error, so the
  // loop below finishes even when nobody answers.
  g_dbus_connection_call(connection, destination, path, interface, method, args, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_reply, &state);
  while (!state.done) g_main_context_iteration(nullptr, TRUE);
  return state;
}

// Hands the error's text to `error` (when asked for) and frees it.
void take_error(CallState& state, std::string* error) {
  if (state.error == nullptr) return;
  // The text is copied before the error that holds it is freed.
  if (error != nullptr) *error = state.error->message;
  g_clear_error(&state.error);
}

}  // namespace

GVariant* call_and_wait(GDBusConnection* connection, const char* destination, const char* path,
                        const char* interface, const char* method, GVariant* args,
                        std::string* error) {
  CallState state = call_once(connection, destination, path, interface, method, args);
  // On success `error` is left untouched, so callers tell failure by the null reply.
  take_error(state, error);
  return state.reply;
}

GVariant* call_once_served(GDBusConnection* connection, const char* destination, const char* path,
                           const char* interface, const char* method, GVariant* args,
                           std::string* error) {
  // A call takes over a floating variant, which would be gone after the first attempt. Sinking it
  // gives this function a reference of its own, dropped at the end.
  g_variant_ref_sink(args);  // sent once per attempt
  // Checked between attempts, not during one: a call already under way runs to its own timeout.
  const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  CallState state = call_once(connection, destination, path, interface, method, args);
  while (state.error != nullptr && g_get_monotonic_time() < deadline &&
         (g_error_matches(state.error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
          g_error_matches(state.error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))) {
    // The next attempt overwrites `state`, so the old error has to be freed first. Errors of other
    // kinds are not retried and leave the loop at once.
    g_clear_error(&state.error);
    // Lets the item's own side (served on this thread) run before the next attempt.
    iterate_until([] { return false; }, 20);
    state = call_once(connection, destination, path, interface, method, args);
  }
  take_error(state, error);
  g_variant_unref(args);
  return state.reply;
}

bool SniWatcher::start() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr) return false;
  // A new connection instead of the process's shared one, so that closing it in the destructor
  // disturbs nobody else. The second flag makes it introduce itself to the bus, without which it
  // would have no unique name.
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (connection_ == nullptr) return false;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
  // The object is exported before the name is requested, so a client that sees the name appear
  // finds the object behind it.
  registration_ = g_dbus_connection_register_object(
      connection_, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this, nullptr, nullptr);
  // The registration holds its own reference to the interface description, so the node can go.
  g_dbus_node_info_unref(node);
  GVariant* owned = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  // The early returns free nothing themselves; the destructor cleans up whatever was set.
  if (owned == nullptr) return false;
  g_variant_unref(owned);
  return registration_ != 0;
}

SniWatcher::~SniWatcher() {
  if (connection_ == nullptr) return;
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
  // Closing the connection also makes the bus release the name, so a later watcher can claim it.
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

void SniWatcher::on_method(GDBusConnection*, const char* sender, const char*, const char*,
                           const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                           gpointer self) {
  auto* watcher = static_cast<SniWatcher*>(self);
  if (g_str_equal(method, "RegisterStatusNotifierItem")) {
    const char* arg = nullptr;
    // `&s` borrows the string from `params`; the `Item` makes its own copy.
    g_variant_get(params, "(&s)", &arg);
    // The item names either its object path (on the sender's connection) or a bus name.
    Item item{sender, arg[0] == '/' ? arg : "/StatusNotifierItem"};
    // From sender ":1.5", the argument "/a/b" gives {":1.5", "/a/b"}, while "org.example.Item"
    // gives {"org.example.Item", "/StatusNotifierItem"}.
    if (arg[0] != '/') item.sender = arg;
    watcher->items_.push_back(item);
  }
  // Host registrations arrive here as well: they are acknowledged and otherwise ignored.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* SniWatcher::on_property(GDBusConnection*, const char*, const char*, const char*,
                                  const char* name, GError**, gpointer self) {
  auto* watcher = static_cast<SniWatcher*>(self);
  if (g_str_equal(name, "IsStatusNotifierHostRegistered")) return g_variant_new_boolean(TRUE);
  if (g_str_equal(name, "ProtocolVersion")) return g_variant_new_int32(0);
  // The XML declares three properties, so what is left is the item list.
  GVariantBuilder names;
  g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
  for (const Item& item : watcher->items_) {
    // Name and path are joined without a separator, as in ":1.5/StatusNotifierItem".
    g_variant_builder_add(&names, "s", (item.sender + item.path).c_str());
  }
  return g_variant_builder_end(&names);
}

}  // namespace live
