// Copyright Tolvaro. The page commands about the application itself.
#define G_LOG_DOMAIN "platform-appinfo"

#include "platform/appinfo/commands.h"

#include <array>

#include "platform/app/description.h"
#include "platform/resources/commands.h"
#include "platform/resources/readers.h"

#ifndef PLATFORM_VERSION
#error "PLATFORM_VERSION is set by the build (platform/CMakeLists.txt)"
#endif

namespace platform::appinfo {
namespace {

using resources::answer;

// The application events a page may name. Each is raised by a phone's system only.
constexpr std::array<std::string_view, 1> kEvents = {"back-button"};

// A page's listener, held in its resource table so it goes with the page.
class AppListener : public resources::Resource {
 public:
  AppListener(std::string name, uint32_t id) : event(std::move(name)), handler(id) {}
  std::string_view kind() const override { return "an application listener"; }
  const std::string event;
  const uint32_t handler;
};

Result<std::string> read_event(const ipc::Call& call) {
  auto event = args::read_string(call.command, "event", call.payload);
  if (!event) return event.error();
  for (auto known : kEvents) {
    if (known == *event) return event;
  }
  return make_error("unknown application event `" + *event + "`; the events are back-button");
}

Result<nlohmann::json> on_register(const ipc::Call& call) {
  auto event = read_event(call);
  if (!event) return event.error();
  auto handler = args::read_u32(call.command, "handler", call.payload);
  if (!handler) return handler.error();
  auto listener = std::make_shared<AppListener>(std::move(*event), *handler);
  return nlohmann::json(resources::table(call.app)->add(call.webview_label, std::move(listener)));
}

Result<nlohmann::json> on_remove(const ipc::Call& call) {
  auto event = read_event(call);
  if (!event) return event.error();
  auto id = resources::read_rid(call, "id");
  if (!id) return id.error();
  auto table = resources::table(call.app);
  auto listener = table->get<AppListener>(call.webview_label, *id, "an application listener");
  if (!listener) return listener.error();
  if ((*listener)->event != *event) {
    return make_error("listener " + std::to_string(*id) + " listens to " + (*listener)->event +
                      ", not " + *event);
  }
  if (auto closed = table->close(call.webview_label, *id); !closed) return closed.error();
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> on_bundle_type(const ipc::Call& call) {
  const std::string& type = call.app.description().bundle_type;
  return type.empty() ? nlohmann::json(nullptr) : nlohmann::json(type);
}

using Handler = Result<nlohmann::json> (*)(const ipc::Call&);
constexpr std::array<std::pair<std::string_view, Handler>, 7> kRoutes = {{
    {"version",
     [](const ipc::Call& c) -> Result<nlohmann::json> {
       return nlohmann::json(c.app.description().version.to_string());
     }},
    {"name",
     [](const ipc::Call& c) -> Result<nlohmann::json> {
       return nlohmann::json(c.app.description().product_name);
     }},
    {"identifier",
     [](const ipc::Call& c) -> Result<nlohmann::json> {
       return nlohmann::json(c.app.description().identifier);
     }},
    {"platform_version",
     [](const ipc::Call&) -> Result<nlohmann::json> {
       return nlohmann::json(std::string(platform_version()));
     }},
    {"bundle_type", on_bundle_type},
    {"register_listener", on_register},
    {"remove_listener", on_remove},
}};

}  // namespace

std::string_view platform_version() {
  return PLATFORM_VERSION;
}

bool handle_command(ipc::Call& call) {
  for (const auto& [name, handler] : kRoutes) {
    if (name == call.command) {
      answer(call, handler(call));
      return true;
    }
  }
  return false;
}

}  // namespace platform::appinfo
