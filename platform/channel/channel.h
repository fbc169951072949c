// Copyright Tolvaro. The command channel: page calls as script messages from an isolated world.
//
// Every web view has its own content manager, and the channel registers on it a script message
// handler with reply in an isolated script world whose name is chosen per launch. A bridge script
// in that world (top frame only, document start) holds the per-launch key, which the page's own
// scripts can never read, and takes the calls of the core page bundle in the main world as DOM
// events on a port of the bundle's. For each it posts one message: the key, the calling
// document's identity and address as the bridge reads them at call time, and the page's call (see
// message.h). Pages cannot run code in an isolated world, and a frame of another origin can
// neither reach the top document nor any handler, so the address is always that of the top
// document (frames that the top document can script call through it, with its rights). The
// channel checks the key, checks the address against the page that the web view shows, runs the
// access decision, hands the call on and answers it exactly once: the JSON value, or the
// rejection's JSON text as the error message. Answers may come from any thread.
//
// Events for a page's listeners go the same way back: evaluated in the isolated world, where the
// bridge hands them to the page only when they name its own document.
//
// The channel also serves the embedded assets on the local scheme.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "platform/app/description.h"
#include "platform/base/gsignal.h"
#include "platform/base/url.h"
#include "platform/channel/message.h"
#include "platform/ipc/call.h"

namespace platform::channel {

// The name of the channel's script message handler in its isolated world.
inline constexpr std::string_view kHandlerName = "channel";
// The DOM events between the core page bundle (platform/page/core.js, which spells the same
// names) and the bridge. The bundle's port is a detached element, whose listeners survive a
// document.open() of the page:
//   hello: on the document, page -> bridge, with the port as the related target; the bridge
//          listens on the port from then on and answers ready there;
//   ready: on the document, bridge -> page when the bridge starts, so either side may run first;
//   call:  on the port, page -> bridge, detail "<id>\n<kind>\n<payload>\n<command key>"; the
//          bridge cancels the event, so the page knows that the call was taken;
//   reply: on the port, bridge -> page, detail "<id>\n<flag><text>", flag "1" with the value's
//          JSON text or "0" with the rejection's JSON text (anything else there: the call was not
//          delivered);
//   event: on the bundle's port, bridge -> page, detail the JSON text
//          [<event name>, [[<listener id>, <handler id>], ...], <payload>] of one delivery.
inline constexpr std::string_view kCallEvent = "__platform_call__";
inline constexpr std::string_view kReplyEvent = "__platform_reply__";
inline constexpr std::string_view kHelloEvent = "__platform_hello__";
inline constexpr std::string_view kReadyEvent = "__platform_ready__";
inline constexpr std::string_view kEventEvent = "__platform_event__";
// The bridge's function for deliveries, on the isolated world's own global object.
inline constexpr std::string_view kDeliverFunction = "__channel_deliver__";

// What the channel needs to know about the application.
struct ChannelEnv {
  // Routes an admitted call (the key already split into service and command); false when
  // nobody handles it.
  std::function<bool(std::string_view service, ipc::Call& call, bool plugin)> dispatch;
  std::function<app::AppHandle()> handle;
  // The web view of a label, or null (main thread).
  std::function<WebKitWebView*(std::string_view label)> web_view;
};

class Channel {
 public:
  Channel(const app::AppDescription& description, ChannelEnv env);
  ~Channel();

  // Registers the local scheme on the context (main thread, before any web view loads).
  void attach(WebKitWebContext* context);
  // Gives a new web view's own content manager the channel's handler and bridge; the calls that
  // arrive through it come from the web view `webview_label` (and its window of the same label).
  // The connection lasts as long as the guard (main thread).
  [[nodiscard]] SignalGuard connect(WebKitUserContentManager* manager,
                                    const std::string& webview_label);
  // The isolated script world of this launch, where the bridge and the handler live.
  const std::string& world_name() const { return world_; }

  // The web view of `label` shows a new document, or none (it closed or its page crashed): the
  // address that calls from it must fit is read afresh (main thread).
  void page_changed(const std::string& label);
  // Hands one event delivery to the document `document` of the web view `label` (main thread).
  // `stale` runs when the web view shows another document by then: the delivery went nowhere.
  void deliver(const std::string& label, const std::string& document, const std::string& detail,
               std::function<void()> stale);

 private:
  void on_message(const std::string& label, JSCValue* value, WebKitScriptMessageReply* reply);
  void on_local(WebKitURISchemeRequest* request);
  Result<const url::Url*> check_caller(const CallMessage& message, const std::string& label);
  Result<access::Admission> check_access(const CallMessage& message, const url::Url& page,
                                         const std::string& label);
  void dispatch(const CallMessage& message, const std::string& label, access::Admission admission,
                args::Payload payload, ipc::Reply reply);
  Result<const url::Url*> parse_address(std::string_view address);

  const app::AppDescription& description_;
  ChannelEnv env_;
  std::string key_;
  std::string world_;
  std::string bridge_;                                      // the bridge script, key included
  std::map<std::string, url::Url, std::less<>> addresses_;  // main thread only
  // The address of the document each web view shows, read when it was committed (main thread).
  // Nothing when it has no address the channel can read.
  std::map<std::string, std::optional<url::Url>, std::less<>> shown_;
};

// The bridge script for a key and a handler (bridge.cpp).
std::string bridge_script(std::string_view key, std::string_view handler);
// The script, for the isolated world, that hands one delivery to the bridge of `document`; it
// evaluates to false when the web view shows another document.
std::string delivery_script(std::string_view document, std::string_view detail);

// Whether a call that claims to come from `claimed` may come from the web view whose document has
// the address `shown`: the two have the same origin (scheme, host and port; the origin inside a
// blob: address), or, having no host, are the same address.
bool same_origin(const url::Url& claimed, const url::Url& shown);

// Splits a "plugin:<service>|<command>" key at the first "|" after the prefix (no "|" gives an
// empty command); nothing for a key without the prefix.
struct PluginKey {
  std::string service;
  std::string command;
};
std::optional<PluginKey> split_plugin_key(std::string_view key);

// Decodes %XX escapes; invalid escapes stay as they are.
std::string percent_decode(std::string_view text);

}  // namespace platform::channel
