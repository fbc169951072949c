// Copyright Tolvaro. The command channel: page calls as requests on a custom URL scheme.
//
// A page calls a command with a POST to <ipc_scheme>://localhost/<percent-encoded key>. The
// request carries the per-launch key and the payload kind in headers and the arguments in the
// body (JSON text or raw bytes). The web engine sets the Origin header per frame, so a frame of
// another origin can never pass for the top page. The channel checks the key, the origin and
// the access decision, hands the call on and answers it exactly once: status 200 with the JSON
// value, or 400 with the rejection value.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "platform/app/description.h"
#include "platform/base/url.h"
#include "platform/ipc/call.h"

namespace platform::ipc {

// Header names and the body limit of the protocol, shared with the core page bundle.
inline constexpr std::string_view kKeyHeader = "X-Channel-Key";
inline constexpr std::string_view kPayloadHeader = "X-Channel-Payload";
inline constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;
// The global that the bootstrap script defines for the core bundle, which takes it away.
inline constexpr std::string_view kBootstrapGlobal = "__platform_ipc__";

// What the channel needs to know about the application.
struct ChannelEnv {
  std::function<std::optional<std::string>(WebKitWebView*)> label_of;  // main thread
  // Routes an admitted call (the key already split into service and command); false when
  // nobody handles it.
  std::function<bool(std::string_view service, Call& call, bool plugin)> dispatch;
  std::function<app::AppHandle()> handle;
};

class Channel {
 public:
  Channel(const app::AppDescription& description, ChannelEnv env);
  ~Channel();

  // Registers the channel's scheme and the local scheme on the context (main thread, before
  // any web view loads).
  void attach(WebKitWebContext* context);
  // The script that hands the scheme and the per-launch key to the core page bundle.
  std::string bootstrap_script() const;

  struct Request;  // one request in flight (channel.cpp)

 private:
  void on_call(WebKitURISchemeRequest* request);
  void on_local(WebKitURISchemeRequest* request);
  void on_body(std::shared_ptr<Request> request, Result<std::vector<uint8_t>> body);
  Result<const url::Url*> parse_origin(const std::string& origin);

  const app::AppDescription& description_;
  ChannelEnv env_;
  std::string key_;
  std::map<std::string, url::Url> origins_;  // main thread only
};

// Splits a "plugin:<service>|<command>" key at the first "|" after the prefix (no "|" gives an
// empty command); nothing for a key without the prefix.
struct PluginKey {
  std::string service;
  std::string command;
};
std::optional<PluginKey> split_plugin_key(std::string_view key);

// Decodes %XX escapes; invalid escapes stay as they are.
std::string percent_decode(std::string_view text);

}  // namespace platform::ipc
