// Copyright Tolvaro. The desktop's notification server, reached asynchronously over one bus
// connection.
#define G_LOG_DOMAIN "platform-notification"

#include "platform/notification/daemon.h"

#include <algorithm>

#include <gio/gio.h>

#include "platform/base/gasync.h"
#include "platform/base/gobject_ptr.h"
#include "platform/base/gsignal.h"

namespace platform::notification {
namespace {

// Calls the desktop's notification server over one private bus connection and passes its signals
// to the DaemonSignals handlers. The client's requests go through State::call, which asks
// with_connection for the connection; callers that come before it is open wait in a queue that
// connected() empties, on success and on failure alike. Without a given address, a worker thread
// looks one up before open() runs. Operations in flight hold the State strongly and signal
// handlers hold it weakly, so it can outlive the DaemonClient, but no longer than its pending
// work. Once shutdown() has set `shut`, new calls get null at once.
constexpr char kName[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";

// Called with the open connection, or with null when there is none to be had.
using Ready = std::function<void(GDBusConnection*)>;

GVariant* hint_variant(const HintValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    return g_variant_new_string(bus_text(*text).c_str());
  }
  if (const auto* byte = std::get_if<std::uint8_t>(&value)) return g_variant_new_byte(*byte);
  // Whatever is neither text nor a byte has to be a bool here: std::get throws for any other
  // alternative, so a new kind of hint needs its own branch above.
  return g_variant_new_boolean(std::get<bool>(value) ? TRUE : FALSE);
}

}  // namespace

// Working byte by byte is sound for UTF-8, because the bytes of a multi-byte character never equal
// these ASCII ones. "x<y" grows from 3 bytes to 6. Text must pass through once only: a second pass
// would escape the ampersands that the first one wrote.
std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

GVariant* text_variant(const std::string& text) {
  return g_variant_new_string(bus_text(text).c_str());
}

// The Notify arguments as a floating tuple, for the call to consume.
GVariant* notify_parameters(const NotifyArgs& args) {
  // The builders get full types, so a notification without actions or hints still yields valid
  // empty arrays; GLib cannot end an empty array whose element type is unknown.
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const auto& action : args.actions)
    g_variant_builder_add_value(&actions, text_variant(action));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [key, value] : args.hints) {
    g_variant_builder_add(&hints, "{sv}", bus_text(key).c_str(), hint_variant(value));
  }
  // The order is Notify's signature, (susssasa{sv}i). Each item is a floating reference that the
  // tuple takes over, so nothing is released here.
  GVariant* items[] = {text_variant(args.app_name),   g_variant_new_uint32(args.replaces_id),
                       text_variant(args.app_icon),   text_variant(args.summary),
                       text_variant(args.body),       g_variant_builder_end(&actions),
                       g_variant_builder_end(&hints), g_variant_new_int32(args.expire_timeout)};
  return g_variant_new_tuple(items, G_N_ELEMENTS(items));
}

}  // namespace

// Must be owned by a shared_ptr, since the methods take shared_from_this() to stay alive until
// their callbacks have run.
struct DaemonClient::State : std::enable_shared_from_this<State> {
  std::optional<std::string> bus_address;
  DaemonSignals signals;
  GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  GObjectPtr<GDBusConnection> connection;
  SignalGuard closed_guard;
  std::vector<guint> subscriptions;
  std::vector<Ready> waiting;
  bool connecting = false;
  bool shut = false;

  // `ready` may run before this returns: with null after shutdown, or with the connection when it
  // is open. Otherwise it is queued, and only the first caller starts connecting. Three calls made
  // before the bus is reached cause one attempt, and connected() then runs all three in order.
  void with_connection(Ready ready) {
    if (shut) return ready(nullptr);
    if (connection) return ready(connection.get());
    waiting.push_back(std::move(ready));
    if (connecting) return;
    connecting = true;
    if (bus_address) return open(*bus_address);
    look_up_address();
  }

  // The session bus's address may take a helper program to find (autolaunch), so it is looked
  // up on a GLib worker and never on the main thread. The pending operations hold the state,
  // so it outlives them; they reach nothing else.
  void look_up_address() {
    auto self = shared_from_this();
    auto done = on_ready([self](GObject*, GAsyncResult* result) {
      GError* raw = nullptr;
      GFreePtr<char> address(static_cast<char*>(g_task_propagate_pointer(G_TASK(result), &raw)));
      GErrorPtr error(raw);
      // A failed lookup still has to go through connected(), or the queued callers would never be
      // answered and `connecting` would stay set.
      if (!address || self->shut) return self->connected(nullptr);
      self->open(address.get());
    });
    auto task =
        GObjectPtr<GTask>::adopt(g_task_new(nullptr, cancellable.get(), done.function, done.data));
    // This lambda runs on the worker thread, so it touches only the task and the cancellable,
    // never the State. The cancellable lets shutdown() cut the lookup short.
    g_task_run_in_thread(task.get(), [](GTask* t, gpointer, gpointer, GCancellable* c) noexcept {
      GError* error = nullptr;
      char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, c, &error);
      if (address != nullptr) {
        // g_free is for a result that nobody collects, as when the task was cancelled; otherwise
        // ownership passes to the GFreePtr in the callback above.
        g_task_return_pointer(t, address, g_free);
      } else {
        g_task_return_error(t, error);
      }
    });
  }

  void open(const std::string& address) {
    auto self = shared_from_this();
    // The first flag makes this side authenticate as the client; the second makes GDBus say Hello
    // to the bus, which a message bus requires before it accepts other calls.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    auto done = on_ready([self](GObject*, GAsyncResult* result) {
      GError* raw = nullptr;
      auto opened = GObjectPtr<GDBusConnection>::adopt(
          g_dbus_connection_new_for_address_finish(result, &raw));
      GErrorPtr error(raw);
      self->connected(std::move(opened));
    });
    g_dbus_connection_new_for_address(address.c_str(), flags, nullptr, cancellable.get(),
                                      done.function, done.data);
  }

  void connected(GObjectPtr<GDBusConnection> opened) {
    connecting = false;
    // A connection that arrives after shutdown() is not stored; `opened` releases it when this
    // method ends.
    if (opened && !shut) {
      connection = std::move(opened);
      subscribe();
    }
    // The queue is moved out first because a callback may queue again. When connecting fails,
    // notify()'s capability query ends with null and its Notify call enters with_connection at
    // once, which pushes onto `waiting` and starts another attempt. The connection is read anew
    // for each callback, so if one of them shuts the client down, the rest get null.
    auto ready = std::move(waiting);
    waiting.clear();
    for (auto& fn : ready) fn(connection.get());
  }

  void subscribe() {
    // The State owns the connection, so handlers holding it strongly would form a cycle and
    // neither would be freed.
    std::weak_ptr<State> weak = shared_from_this();
    closed_guard = connect<void(GDBusConnection*, gboolean, GError*)>(
        connection.get(), "closed", [weak](GDBusConnection*, gboolean, GError*) {
          if (auto self = weak.lock()) {
            // The connection is dropped before the handler hears of it, so a call made from that
            // handler opens a new one instead of using the closed one.
            self->drop_connection();
            self->server_gone();  // what happened while there was no connection is unknown
          }
        });
    // GDBus delivers these only from the current owner of the server's name.
    for (const char* member : {"ActionInvoked", "NotificationClosed"}) {
      // Each subscription owns a heap copy of the weak pointer, which GDBus hands to free_weak
      // once the subscription is gone.
      subscriptions.push_back(g_dbus_connection_signal_subscribe(
          connection.get(), kName, kInterface, member, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
          &State::on_signal, new std::weak_ptr<State>(weak), &State::free_weak));
    }
    // The bus itself sends this signal. Passing kName as the first-argument match limits it to
    // changes of the notification server's name.
    subscriptions.push_back(g_dbus_connection_signal_subscribe(
        connection.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", kName, G_DBUS_SIGNAL_FLAGS_NONE, &State::on_owner_changed,
        new std::weak_ptr<State>(weak), &State::free_weak));
  }

  static void free_weak(gpointer data) noexcept { delete static_cast<std::weak_ptr<State>*>(data); }

  static void on_owner_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                               GVariant* parameters, gpointer data) noexcept {
    auto self = static_cast<std::weak_ptr<State>*>(data)->lock();
    // The arguments are name, old owner and new owner. Going from ":1.7" to "" or to ":1.9" is
    // reported; going from "" to ":1.9" is not, as no server had given out ids before. The type is
    // checked first because reading a child with the wrong format is a programming error in GLib.
    if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    const char* old_owner = nullptr;
    g_variant_get_child(parameters, 1, "&s", &old_owner);
    if (*old_owner != '\0') self->server_gone();  // not when a first owner appears
  }

  void server_gone() {
    // on_owner_changed is noexcept, so an exception escaping from the handler would end the
    // process.
    try {
      if (signals.server_gone) signals.server_gone();
    } catch (...) {
      g_critical("a notification server's departure could not be handled");
    }
  }

  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* member,
                        GVariant* parameters, gpointer data) noexcept {
    // The strong reference keeps the State alive through the handler, even if the handler destroys
    // the client.
    auto self = static_cast<std::weak_ptr<State>*>(data)->lock();
    if (!self) return;
    try {
      if (g_str_equal(member, "ActionInvoked") &&
          g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const char* key = nullptr;
        // "&s" borrows the text from `parameters`; the handler takes a std::string, so it gets a
        // copy of its own.
        g_variant_get(parameters, "(u&s)", &id, &key);
        if (self->signals.action_invoked) self->signals.action_invoked(id, key);
      } else if (g_str_equal(member, "NotificationClosed") &&
                 g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0, reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        if (self->signals.closed) self->signals.closed(id, reason);
      }
    } catch (...) {
      g_critical("a notification signal handler threw; the signal was dropped");
    }
  }

  // Unsubscribing needs the connection, so the reset comes last. Afterwards everything is as
  // before the first use, and the next call connects and subscribes again. Without a connection
  // this does nothing harmful.
  void drop_connection() {
    if (connection) {
      for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(connection.get(), id);
    }
    subscriptions.clear();
    closed_guard.disconnect();
    connection.reset();
  }

  // One method call; `done` gets the reply, or null on any failure.
  void call(const char* destination, const char* path, const char* interface, const char* method,
            std::function<GVariant*()> parameters, const GVariantType* reply_type,
            std::function<void(GVariant*)> done) {
    // The four names are captured as bare pointers and may be read long after this returns, so
    // they must have static storage, as the constants and literals passed below do. `parameters`
    // is a function so that the floating variant is made only once there is a connection to
    // consume it.
    auto self = shared_from_this();
    with_connection([self, destination, path, interface, method, parameters, reply_type,
                     done](GDBusConnection* bus) {
      if (bus == nullptr) return done(nullptr);
      auto finished = on_ready([self, done](GObject* source, GAsyncResult* result) {
        GError* raw = nullptr;
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        GErrorPtr error(raw);
        // The reply is freed when this callback ends, so `done` must copy what it wants to keep. A
        // reply of another type than `reply_type` also arrives as null.
        done(reply.get());
      });
      g_dbus_connection_call(bus, destination, path, interface, method, parameters(), reply_type,
                             G_DBUS_CALL_FLAGS_NONE, -1, self->cancellable.get(), finished.function,
                             finished.data);
    });
  }
};

DaemonClient::DaemonClient(std::optional<std::string> bus_address, DaemonSignals signals)
    : state_(std::make_shared<State>()) {
  state_->bus_address = std::move(bus_address);
  state_->signals = std::move(signals);
}

DaemonClient::~DaemonClient() {
  shutdown();
}

void DaemonClient::notify(const NotifyArgs& args,
                          std::function<void(std::optional<std::uint32_t>)> done) {
  // A server that reads markup in bodies would take a page's "<" and "&" (a chat message's
  // text, say) for markup: links, images, styles. Such a server gets the body escaped, so it
  // shows the text as it was sent; any other shows it as it is.
  std::weak_ptr<State> weak = state_;
  // The arguments are copied because the caller's may be gone by the time the answer comes. The
  // server is asked before each notification, so one that has replaced another is judged by its
  // own capabilities.
  capabilities([weak, args = NotifyArgs(args),
                done = std::move(done)](std::vector<std::string> caps) mutable {
    auto state = weak.lock();
    if (!state) return done(std::nullopt);
    if (std::find(caps.begin(), caps.end(), "body-markup") != caps.end()) {
      args.body = escape_markup(args.body);
    }
    state->call(
        kName, kPath, kInterface, "Notify", [args] { return notify_parameters(args); },
        G_VARIANT_TYPE("(u)"),
        [done](GVariant* reply) {
          if (reply == nullptr) return done(std::nullopt);
          guint32 id = 0;
          g_variant_get(reply, "(u)", &id);
          done(id);
        });
  });
}

void DaemonClient::close(std::uint32_t id) {
  state_->call(
      kName, kPath, kInterface, "CloseNotification", [id] { return g_variant_new("(u)", id); },
      nullptr, [](GVariant*) {});
}

void DaemonClient::capabilities(std::function<void(std::vector<std::string>)> done) {
  state_->call(
      kName, kPath, kInterface, "GetCapabilities", [] { return static_cast<GVariant*>(nullptr); },
      G_VARIANT_TYPE("(as)"),
      [done](GVariant* reply) {
        std::vector<std::string> out;
        if (reply != nullptr) {
          GVariantPtr list(g_variant_get_child_value(reply, 0));
          for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
            const char* cap = nullptr;
            g_variant_get_child(list.get(), i, "&s", &cap);
            out.emplace_back(cap);
          }
        }
        done(std::move(out));
      });
}

// Asks the bus and not the server: a call to the server's own name could make the bus start one,
// while NameHasOwner only looks.
void DaemonClient::has_server(std::function<void(bool)> done) {
  state_->call(
      "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      [] { return g_variant_new("(s)", kName); }, G_VARIANT_TYPE("(b)"),
      [done](GVariant* reply) {
        // Stays FALSE when the call fails, so an unreachable bus reads as no server.
        gboolean owned = FALSE;
        if (reply != nullptr) g_variant_get(reply, "(b)", &owned);
        done(owned == TRUE);
      });
}

void DaemonClient::shutdown() {
  // The destructor calls this again after an explicit shutdown, so a second run has to do nothing.
  if (state_->shut) return;
  // Set before anything is cancelled, so a callback that makes another call is refused instead of
  // opening a new connection.
  state_->shut = true;
  g_cancellable_cancel(state_->cancellable.get());
  if (state_->connection)
    g_dbus_connection_close(state_->connection.get(), nullptr, nullptr, nullptr);
  // Disconnects the "closed" handler before the main loop can deliver that signal, so a deliberate
  // shutdown is not reported as a server that went away.
  state_->drop_connection();
}

}  // namespace platform::notification
