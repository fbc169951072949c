// Copyright Tolvaro. Showing a file in the desktop's file manager.
#include "platform/opener/reveal.h"

#include <gio/gio.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/base/gobject_ptr.h"
#include "platform/base/syserror.h"

namespace platform::opener {
namespace {

// A private connection, so that a bus that goes away never takes the process with it (the
// shared connection of g_bus_get exits the process when it is closed).
GObjectPtr<GDBusConnection> connect_session_bus(const std::optional<std::string>& bus_address) {
  // Both branches hand back a string that the caller must free with g_free, so one GFreePtr covers
  // the given address and the looked-up one.
  GError* raw = nullptr;
  GFreePtr<char> address(bus_address
                             ? g_strdup(bus_address->c_str())
                             : g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!address) return nullptr;
  // The message-bus flag makes GDBus send the bus its Hello and receive a unique name, which a bus
  // demands before it will route calls such as ShowItems.
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  raw = nullptr;
  GDBusConnection* bus =
      g_dbus_connection_new_for_address_sync(address.get(), flags, nullptr, nullptr, &raw);
  error.reset(raw);
  return GObjectPtr<GDBusConnection>::adopt(bus);
}

// Gives true only when the file manager answered the call. A path that makes no URI, a bus out of
// reach and an error reply all give false, and the error text is dropped, so reveal_item_in_dir
// can fall back.
bool show_items(const std::string& absolute_path, const std::optional<std::string>& bus_address) {
  GError* raw = nullptr;
  GFreePtr<char> uri(g_filename_to_uri(absolute_path.c_str(), nullptr, &raw));
  GErrorPtr error(raw);
  if (!uri) return false;
  auto bus = connect_session_bus(bus_address);
  if (!bus) return false;
  // The "^as" format reads this array up to its null pointer, so the terminator must stay.
  const char* uris[] = {uri.get(), nullptr};
  raw = nullptr;
  // Blocks until a reply, an error or GDBus's default timeout (-1). The call consumes the floating
  // variant, so it isn't freed here.
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
  error.reset(raw);
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  return reply != nullptr;
}

// "/home/a/x.txt" gives "/home/a". For "/x" the only slash is at 0 and cutting there would leave
// nothing, so the root is given instead.
std::string parent_of(const std::string& absolute_path) {
  auto slash = absolute_path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : absolute_path.substr(0, slash);
}

}  // namespace

Result<void> reveal_item_in_dir(const Opener& opener, std::string_view path,
                                const std::optional<std::string>& bus_address) {
  std::string text(path);
  // c_str() would end at the NUL, and realpath would then resolve a shorter path than the one
  // asked for.
  if (text.find('\0') != std::string::npos) return make_error("nul byte found in provided data");
  // With a null buffer realpath allocates the result with malloc, hence std::free. Symbolic links
  // are followed, so a link is shown as its target, in the target's directory.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return os_error(errno);
  std::string absolute = resolved.get();
  if (show_items(absolute, bus_address)) return {};
  return opener.open(parent_of(absolute), std::nullopt);
}

}  // namespace platform::opener
