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

constexpr const char* kInterface = "org.SingleInstance.DBus";
constexpr const char* kIntrospection =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg name='argv' type='as' direction='in'/>"
    "<arg name='cwd' type='s' direction='in'/></method></interface></node>";

using NodeInfoPtr = std::unique_ptr<GDBusNodeInfo, CDeleter<g_dbus_node_info_unref>>;

enum class Claim { Owner, Taken, NoBus };

}  // namespace

struct SingleInstance::Impl {
  Callback callback;
  std::optional<app::AppHandle> app;
  std::string name, path;
  GObjectPtr<GDBusConnection> connection;
  GMainContextPtr context;
  guint registration = 0;
  std::atomic<bool> active{false};

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                        gpointer data) noexcept;
  Claim connect_and_claim();
  void serve(std::promise<Claim> claimed);
  void hand_over();
};

void SingleInstance::Impl::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* method, GVariant* params,
                                     GDBusMethodInvocation* invocation, gpointer data) noexcept {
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
  g_variant_get(params, "(as&s)", &iter, &cwd);
  const gchar* arg = nullptr;
  while (g_variant_iter_loop(iter, "&s", &arg)) argv.emplace_back(arg);
  g_variant_iter_free(iter);
  try {
    app::AppHandle handle = *impl->app;
    impl->callback(handle, std::move(argv), cwd ? cwd : "");
  } catch (...) {
    g_critical("the second-instance callback threw");
  }
  // Answered only after the callback has returned: the later launch waits for this.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

Claim SingleInstance::Impl::connect_and_claim() {
  GError* raw = nullptr;
  GFreePtr<char> address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!address) return Claim::NoBus;
  auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  raw = nullptr;
  connection = GObjectPtr<GDBusConnection>::adopt(
      g_dbus_connection_new_for_address_sync(address.get(), flags, nullptr, nullptr, &raw));
  error.reset(raw);
  if (!connection) return Claim::NoBus;
  // The object is there before the name, so a call that comes right after the claim is served.
  NodeInfoPtr node(g_dbus_node_info_new_for_xml(kIntrospection, nullptr));
  static const GDBusInterfaceVTable vtable = {&Impl::on_method, nullptr, nullptr, {}};
  registration = g_dbus_connection_register_object(
      connection.get(), path.c_str(), node->interfaces[0], &vtable, this, nullptr, nullptr);
  // Neither replacing an owner nor letting a later claimant replace us; no queueing.
  raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
  error.reset(raw);
  guint32 result = 0;
  if (reply) g_variant_get(reply.get(), "(u)", &result);
  if (result == 1 || result == 4) return Claim::Owner;
  if (registration) g_dbus_connection_unregister_object(connection.get(), registration);
  registration = 0;
  return result == 3 ? Claim::Taken : Claim::NoBus;
}

// The bus thread: its own main context, on which the method calls are dispatched.
void SingleInstance::Impl::serve(std::promise<Claim> claimed) {
  pthread_setname_np(pthread_self(), "single-instance");
  context.reset(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  Claim claim = connect_and_claim();
  active.store(claim == Claim::Owner);
  claimed.set_value(claim);
  if (claim != Claim::Owner) {
    g_main_context_pop_thread_default(context.get());
    return;
  }
  for (;;) g_main_context_iteration(context.get(), TRUE);
}

void SingleInstance::Impl::hand_over() {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
  for (const auto& arg : launch_arguments()) g_variant_builder_add(&args, "s", arg.c_str());
  std::string cwd = launch_directory();
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(connection.get(), name.c_str(), path.c_str(),
                                                kInterface, "ExecuteCallback",
                                                g_variant_new("(ass)", &args, cwd.c_str()), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
  GErrorPtr error(raw);  // a failed hand-over still ends this launch with 0
}

SingleInstance::SingleInstance(Callback callback) : impl_(std::make_unique<Impl>()) {
  impl_->callback = std::move(callback);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::active() const {
  return impl_->active.load();
}

void SingleInstance::on_exit() {
  if (!impl_->active.exchange(false) || !impl_->connection) return;
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      impl_->connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", impl_->name.c_str()),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &raw));
  GErrorPtr error(raw);  // nothing to do about a failure while the process ends
}

Result<void> SingleInstance::init(app::AppHandle& app, const nlohmann::json&) {
  impl_->app = app;
  impl_->name = bus_name(app.description().identifier);
  impl_->path = object_path(app.description().identifier);
  std::promise<Claim> promise;
  auto claimed = promise.get_future();
  // The thread serves for the life of the process (the Impl is never freed while it runs).
  std::thread([impl = impl_.get(), p = std::move(promise)]() mutable {
    impl->serve(std::move(p));
  }).detach();
  Claim claim = claimed.get();
  if (claim == Claim::Taken) {
    impl_->hand_over();
    app.exit(0);
  }
  return {};
}

}  // namespace platform::single_instance
