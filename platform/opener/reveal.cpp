// Copyright Tolvaro. Showing a file in the desktop's file manager.
#define G_LOG_DOMAIN "platform-opener"

#include "platform/opener/reveal.h"

#include <gio/gio.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/gobject_ptr.h"
#include "platform/base/syserror.h"
#include "platform/loop/tasks.h"

namespace platform::opener {
namespace {

struct Request {
  std::shared_ptr<Revealer::Shared> shared;
  std::string absolute;
  std::string uri;
  Revealer::Done done;
};

// "/home/a/x.txt" gives "/home/a". For "/x" the only slash is at 0 and cutting there would leave
// nothing, so the root is given instead.
std::string parent_of(const std::string& absolute_path) {
  auto slash = absolute_path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : absolute_path.substr(0, slash);
}

}  // namespace

// What the revealer's calls share; pending calls hold it, so it outlives the revealer while a
// call is under way. Everything but `opener` is touched on the main loop's thread only.
struct Revealer::Shared {
  Opener opener;
  std::optional<std::string> bus_address;
  GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  GObjectPtr<GDBusConnection> connection;
  bool connecting = false;
  std::vector<std::unique_ptr<Request>> waiting;  // for the connection

  void start(std::unique_ptr<Request> request);
  static void on_connected(GObject*, GAsyncResult* result, gpointer data) noexcept;
  static void show(std::unique_ptr<Request> request);
  static void on_shown(GObject* source, GAsyncResult* result, gpointer data) noexcept;
  static void fall_back(std::unique_ptr<Request> request, std::string why);
};

void Revealer::Shared::start(std::unique_ptr<Request> request) {
  if (connection && g_dbus_connection_is_closed(connection.get())) connection = nullptr;
  if (connection) return show(std::move(request));
  waiting.push_back(std::move(request));
  if (connecting) return;
  GError* raw = nullptr;
  GFreePtr<char> address(bus_address
                             ? g_strdup(bus_address->c_str())
                             : g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!address) {
    auto requests = std::move(waiting);
    for (auto& r : requests) fall_back(std::move(r), error ? error->message : "no session bus");
    return;
  }
  // A connection of its own: the shared one of g_bus_get ends the process when the bus goes.
  connecting = true;
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  g_dbus_connection_new_for_address(address.get(), flags, nullptr, cancellable.get(),
                                    &Shared::on_connected,
                                    new std::shared_ptr<Shared>(waiting.front()->shared));
}

void Revealer::Shared::on_connected(GObject*, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<std::shared_ptr<Shared>> held(static_cast<std::shared_ptr<Shared>*>(data));
  Shared& shared = **held;
  GError* raw = nullptr;
  shared.connection =
      GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_finish(result, &raw));
  GErrorPtr error(raw);
  shared.connecting = false;
  auto requests = std::move(shared.waiting);
  for (auto& request : requests) {
    if (shared.connection) {
      show(std::move(request));
    } else {
      fall_back(std::move(request), error->message);
    }
  }
}

void Revealer::Shared::show(std::unique_ptr<Request> request) {
  const char* uris[] = {request->uri.c_str(), nullptr};
  Shared& shared = *request->shared;
  g_dbus_connection_call(
      shared.connection.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, shared.cancellable.get(), &Shared::on_shown, request.release());
}

void Revealer::Shared::on_shown(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
  GErrorPtr error(raw);
  if (reply) return request->done({});
  fall_back(std::move(request), error->message);
}

// The file manager did not show the item (`why`): its folder is opened instead, on a worker,
// since starting a program waits for its exec.
void Revealer::Shared::fall_back(std::unique_ptr<Request> request, std::string why) {
  if (g_cancellable_is_cancelled(request->shared->cancellable.get())) {
    return request->done(make_error("the item was not shown: the opener has stopped"));
  }
  std::shared_ptr<Request> owned(std::move(request));
  loop::spawn([owned, why = std::move(why)] {
    Result<void> opened = owned->shared->opener.open(parent_of(owned->absolute), std::nullopt);
    if (!opened) {
      g_warning("the file manager could not show %s (%s), and its folder did not open either",
                owned->absolute.c_str(), why.c_str());
    } else {
      g_debug("the file manager could not show %s (%s); its folder was opened instead",
              owned->absolute.c_str(), why.c_str());
    }
    owned->done(std::move(opened));
  });
}

Revealer::Revealer(Opener opener, std::optional<std::string> bus_address)
    : shared_(std::make_shared<Shared>()) {
  shared_->opener = std::move(opener);
  shared_->bus_address = std::move(bus_address);
}

Revealer::~Revealer() {
  g_cancellable_cancel(shared_->cancellable.get());
}

void Revealer::reveal(std::string_view path, Done done) {
  std::string text(path);
  if (text.find('\0') != std::string::npos) {
    return done(make_error("nul byte found in provided data"));
  }
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return done(os_error(errno));
  auto request = std::make_unique<Request>(Request{shared_, resolved.get(), "", std::move(done)});
  GError* raw = nullptr;
  GFreePtr<char> uri(g_filename_to_uri(request->absolute.c_str(), nullptr, &raw));
  GErrorPtr error(raw);
  if (!uri) return Shared::fall_back(std::move(request), error->message);
  request->uri = uri.get();
  // The bus calls are made from the main loop, where their answers come back.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) noexcept -> gboolean {
        std::unique_ptr<Request> r(static_cast<Request*>(data));
        auto shared = r->shared;
        shared->start(std::move(r));
        return G_SOURCE_REMOVE;
      },
      request.release(), nullptr);
}

}  // namespace platform::opener
