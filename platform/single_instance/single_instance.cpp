// Copyright Tolvaro. One running instance per application identifier, over the session bus.
#define G_LOG_DOMAIN "platform-single-instance"

#include "platform/single_instance/single_instance.h"
#include "platform/app/description.h"

#include <pthread.h>

#include <future>
#include <thread>

#include <gio/gio.h>

#include "platform/base/gobject_ptr.h"

namespace platform::single_instance {
namespace {

// Claims a well-known bus name for the application, or passes this launch's arguments to the
// process that already holds it. init() fills an Impl and starts a detached bus thread, which
// connects, exports the object, requests the name and reports the outcome through a promise that
// init() blocks on. An owner's thread then dispatches incoming ExecuteCallback calls to
// on_method() for as long as the process runs. When the name is taken, the bus thread ends and
// init() itself makes the call over the connection that thread opened, then asks the application
// to exit. With no usable bus, init() still succeeds and active() stays false.
constexpr const char* kInterface = "org.SingleInstance.DBus";
constexpr const char* kIntrospection =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg name='argv' type='as' direction='in'/>"
    "<arg name='cwd' type='s' direction='in'/></method></interface></node>";

// Neither replacing an owner nor letting a later claimant replace us; no queueing.
constexpr guint32 kRequestNameFlags = 4;  // DBUS_NAME_FLAG_DO_NOT_QUEUE

using NodeInfoPtr = std::unique_ptr<GDBusNodeInfo, CDeleter<g_dbus_node_info_unref>>;

// NoBus also covers every outcome that is neither ownership nor a name held by someone else, such
// as a failed RequestName call.
enum class Claim { Owner, Taken, NoBus };

// Settles a promise once; a second answer (a callback that comes after a cancellation) is
// dropped.
template <class T, class... V>
void settle(std::promise<T>& promise, V&&... value) noexcept {
  try {
    promise.set_value(std::forward<V>(value)...);
  } catch (const std::future_error&) {
  }
}

}  // namespace

// Everything on the bus happens on the service's own thread, in its own main context, with
// asynchronous calls that the service's cancellable ends: the thread waits for nothing but its
// context, and it ends (joined) before the Impl it points to is freed.
struct SingleInstance::Impl {
  Callback callback;
  std::optional<app::AppHandle> app;
  std::string name, path;
  GMainContextPtr context{g_main_context_new()};
  GMainLoopPtr loop{g_main_loop_new(context.get(), FALSE)};
  GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  GObjectPtr<GDBusConnection> connection;  // the one connection, for the claim and the hand-over
  guint registration = 0;                  // on the bus thread only
  std::thread thread;
  std::promise<Claim> claimed;
  std::promise<void> handed_over;
  std::atomic<bool> active{false};

  ~Impl() { stop(); }

  void start();
  void stop();
  // Runs `step` on the bus thread.
  void on_bus_thread(void (*step)(Impl*));

  static void connect(Impl* impl);
  static void on_connected(GObject*, GAsyncResult* result, gpointer data) noexcept;
  void request_name();
  static void on_name_requested(GObject*, GAsyncResult* result, gpointer data) noexcept;
  static void hand_over(Impl* impl);
  static void on_handed_over(GObject*, GAsyncResult* result, gpointer data) noexcept;
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                        gpointer data) noexcept;
};

void SingleInstance::Impl::start() {
  thread = std::thread([this] {
    pthread_setname_np(pthread_self(), "single-instance");
    g_main_context_push_thread_default(context.get());
    g_main_loop_run(loop.get());
    // Whatever was still pending ends with the thread: its callbacks see the cancellation and
    // touch nothing.
    if (registration != 0) g_dbus_connection_unregister_object(connection.get(), registration);
    registration = 0;
    while (g_main_context_iteration(context.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(context.get());
  });
}

void SingleInstance::Impl::stop() {
  g_cancellable_cancel(cancellable.get());
  if (!thread.joinable()) return;
  if (std::this_thread::get_id() == thread.get_id()) {
    g_main_loop_quit(loop.get());
    thread.detach();  // from the callback itself: the loop ends once it returns
    return;
  }
  // Quit from inside the loop: a quit asked for before the loop runs would be lost.
  on_bus_thread([](Impl* impl) { g_main_loop_quit(impl->loop.get()); });
  thread.join();
}

void SingleInstance::Impl::on_bus_thread(void (*step)(Impl*)) {
  using Step = std::pair<void (*)(Impl*), Impl*>;
  g_main_context_invoke_full(
      context.get(), G_PRIORITY_DEFAULT,
      [](gpointer data) noexcept -> gboolean {
        auto* call = static_cast<Step*>(data);
        call->first(call->second);
        return G_SOURCE_REMOVE;
      },
      new Step(step, this), [](gpointer data) noexcept { delete static_cast<Step*>(data); });
}

void SingleInstance::Impl::connect(Impl* impl) {
  GError* raw = nullptr;
  GFreePtr<char> address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!address) return settle(impl->claimed, Claim::NoBus);
  // A connection of its own: the shared one of g_bus_get ends the process when the bus goes.
  auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  g_dbus_connection_new_for_address(address.get(), flags, nullptr, impl->cancellable.get(),
                                    &Impl::on_connected, impl);
}

void SingleInstance::Impl::on_connected(GObject*, GAsyncResult* result, gpointer data) noexcept {
  auto* impl = static_cast<Impl*>(data);
  GError* raw = nullptr;
  impl->connection =
      GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_finish(result, &raw));
  GErrorPtr error(raw);
  if (!impl->connection) return settle(impl->claimed, Claim::NoBus);
  impl->request_name();
}

void SingleInstance::Impl::request_name() {
  // The object is there before the name, so a call that comes right after the claim is served.
  NodeInfoPtr node(g_dbus_node_info_new_for_xml(kIntrospection, nullptr));
  static const GDBusInterfaceVTable vtable = {&Impl::on_method, nullptr, nullptr, {}};
  registration = g_dbus_connection_register_object(
      connection.get(), path.c_str(), node->interfaces[0], &vtable, this, nullptr, nullptr);
  g_dbus_connection_call(
      connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name.c_str(), kRequestNameFlags), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, cancellable.get(), &Impl::on_name_requested, this);
}

void SingleInstance::Impl::on_name_requested(GObject* source, GAsyncResult* result,
                                             gpointer data) noexcept {
  auto* impl = static_cast<Impl*>(data);
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
  GErrorPtr error(raw);
  guint32 answer = 0;
  if (reply) g_variant_get(reply.get(), "(u)", &answer);
  const bool owner = answer == 1 || answer == 4;  // primary owner, or already the owner
  if (!owner && impl->registration != 0) {
    g_dbus_connection_unregister_object(impl->connection.get(), impl->registration);
    impl->registration = 0;
  }
  impl->active.store(owner);
  settle(impl->claimed, owner ? Claim::Owner : answer == 3 ? Claim::Taken : Claim::NoBus);
}

void SingleInstance::Impl::hand_over(Impl* impl) {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
  for (const auto& arg : launch_arguments()) g_variant_builder_add(&args, "s", arg.c_str());
  const std::string cwd = launch_directory();
  g_dbus_connection_call(impl->connection.get(), impl->name.c_str(), impl->path.c_str(), kInterface,
                         "ExecuteCallback", g_variant_new("(ass)", &args, cwd.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, impl->cancellable.get(), &Impl::on_handed_over,
                         impl);
}

void SingleInstance::Impl::on_handed_over(GObject* source, GAsyncResult* result,
                                          gpointer data) noexcept {
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
  GErrorPtr error(raw);  // a failed hand-over still ends this launch with 0
  settle(static_cast<Impl*>(data)->handed_over);
}

void SingleInstance::Impl::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* method, GVariant* params,
                                     GDBusMethodInvocation* invocation, gpointer data) noexcept {
  // This is the pointer given as user data when the object was registered. Each path below must
  // answer the invocation exactly once, because the return functions consume it.
  auto* impl = static_cast<Impl*>(data);
  if (g_strcmp0(method, "ExecuteCallback") != 0 ||
      !g_variant_is_of_type(params, G_VARIANT_TYPE("(ass)"))) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "ExecuteCallback takes (argv as, cwd s)");
    return;
  }
  std::vector<std::string> argv;
  GVariantIter* iter = nullptr;
  const gchar* cwd = nullptr;
  // The iterator is newly allocated and must be freed, while "&s" only borrows the string inside
  // params. Both strings and arguments are therefore copied into std::string before they reach the
  // callback.
  g_variant_get(params, "(as&s)", &iter, &cwd);
  const gchar* arg = nullptr;
  while (g_variant_iter_loop(iter, "&s", &arg)) argv.emplace_back(arg);
  g_variant_iter_free(iter);
  // An exception must not unwind into GLib's C frames. It is logged and the call is still
  // answered, so the later launch is not left waiting for a reply.
  try {
    app::AppHandle handle = *impl->app;
    impl->callback(handle, std::move(argv), cwd ? cwd : "");
  } catch (...) {
    g_critical("the second-instance callback threw");
  }
  // Answered only after the callback has returned: the later launch waits for this.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

SingleInstance::SingleInstance(Callback callback) : impl_(std::make_unique<Impl>()) {
  impl_->callback = std::move(callback);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::active() const {
  return impl_->active.load();
}

void SingleInstance::on_exit() {
  if (impl_->active.exchange(false) && impl_->connection) {
    GError* raw = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(
        impl_->connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", impl_->name.c_str()),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &raw));
    GErrorPtr error(raw);  // nothing to do about a failure while the process ends
  }
  impl_->stop();
}

Result<void> SingleInstance::init(app::AppHandle& app, const nlohmann::json&) {
  impl_->app = app;
  impl_->name = bus_name(app.description().identifier);
  impl_->path = object_path(app.description().identifier);
  auto claimed = impl_->claimed.get_future();
  impl_->start();
  impl_->on_bus_thread(&Impl::connect);
  // The build waits for the answer: a later launch must not get past it.
  const Claim claim = claimed.get();
  if (claim == Claim::Taken) {
    auto handed_over = impl_->handed_over.get_future();
    impl_->on_bus_thread(&Impl::hand_over);
    handed_over.get();
    impl_->stop();
    app.exit(0);
    return {};
  }
  // Without the bus there is nothing to serve: the thread ends now.
  if (claim == Claim::NoBus) impl_->stop();
  return {};
}

}  // namespace platform::single_instance
