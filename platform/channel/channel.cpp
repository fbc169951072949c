// Copyright Tolvaro. The command channel: page calls as script messages from an isolated world.
#define G_LOG_DOMAIN "platform-ipc"

#include "platform/channel/channel.h"

#include <sys/random.h>

#include <cstdio>
#include <cstdlib>

#include "platform/base/gobject_ptr.h"
#include "platform/base/json.h"
#include "platform/loop/main_queue.h"

namespace platform::channel {
namespace {

// `bytes` random bytes from the kernel's generator, as hex. The key is never logged.
std::string random_hex(size_t bytes) {
  std::string raw(bytes, '\0');
  size_t got = 0;
  while (got < bytes) {
    ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
    if (n <= 0) {
      std::fputs("command channel: the system's random generator failed\n", stderr);
      std::abort();
    }
    got += size_t(n);
  }
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : raw) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

using ScriptReplyPtr =
    std::unique_ptr<WebKitScriptMessageReply, CDeleter<webkit_script_message_reply_unref>>;
using UserScriptPtr = std::unique_ptr<WebKitUserScript, CDeleter<webkit_user_script_unref>>;

// The engine's reply to one message and the script context its value is made in, held until the
// call is answered. Both are touched on the main thread only; an answer after the page or the web
// view has gone goes nowhere, which the engine allows.
class EngineReply {
 public:
  EngineReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(GObjectPtr<JSCContext>::ref(context)) {}
  EngineReply(const EngineReply&) = delete;
  EngineReply& operator=(const EngineReply&) = delete;
  ~EngineReply() {
    if (loop::on_main_thread()) return;  // the members release their references here
    // Released elsewhere, the references travel to the loop; once it has ended they are left to
    // the process's exit.
    using Held = std::pair<ScriptReplyPtr, GObjectPtr<JSCContext>>;
    auto held = std::make_shared<Held>(std::move(reply_), std::move(context_));
    if (!loop::post_to_main([held] { (void)held; })) new std::shared_ptr<Held>(held);
  }

  void answer(bool ok, const std::string& json) {
    loop::assert_main_thread("command channel reply");
    if (!reply_) return;
    if (!ok) {
      webkit_script_message_reply_return_error_message(reply_.get(), json.c_str());
    } else {
      GBytesPtr bytes(g_bytes_new(json.data(), json.size()));
      auto value =
          GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context_.get(), bytes.get()));
      webkit_script_message_reply_return_value(reply_.get(), value.get());
    }
    reply_.reset();
  }

 private:
  ScriptReplyPtr reply_;
  GObjectPtr<JSCContext> context_;
};

// The channel's ipc::Reply for an engine reply. The answer is carried to the main loop; the sink
// gives its reference up as it answers, so the engine reply is released where the answer is given.
ipc::Reply reply_through(std::shared_ptr<EngineReply> engine) {
  return ipc::Reply([engine = std::move(engine)](bool ok, std::string json) mutable {
    auto answer = [engine = std::move(engine), ok, json = std::move(json)] {
      engine->answer(ok, json);
    };
    loop::run_on_main(std::move(answer));
  });
}

// What a call is refused with when the document it claims to come from is not the one that its
// web view shows: a message posted by a document that has since gone, or one claiming another
// document's address.
constexpr std::string_view kNotShownText =
    "the call was refused: its document is not the one that its web view shows";

// The origin of an address as a tuple, for addresses with a host; for a blob: address, the origin
// of the address inside it.
struct OriginTuple {
  std::string scheme;
  std::string host;
  std::optional<uint16_t> port;
  bool operator==(const OriginTuple&) const = default;
};

std::optional<OriginTuple> origin_tuple(const url::Url& address) {
  if (address.scheme == "blob" && address.has_opaque_path) {
    auto inner = url::parse(address.opaque_path);
    if (!inner || (inner->scheme != "http" && inner->scheme != "https")) return std::nullopt;
    return origin_tuple(*inner);
  }
  if (!address.host) return std::nullopt;
  return OriginTuple{address.scheme, address.host->text, address.port};
}

// The end of one delivery's evaluation: a false answer means that the bridge of the document it
// named is not there any more.
void on_delivered(GObject* view, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<std::function<void()>> stale(static_cast<std::function<void()>*>(data));
  GError* raw = nullptr;
  auto value = GObjectPtr<JSCValue>::adopt(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw));
  GErrorPtr error(raw);
  if (!value || !jsc_value_is_boolean(value.get()) || jsc_value_to_boolean(value.get())) return;
  try {
    if (*stale) (*stale)();
  } catch (...) {
    g_critical("an event delivery's clean-up threw");
  }
}

// The message as UTF-8 text, held in `bytes`; empty for a value that is not a string.
std::string_view message_text(JSCValue* value, GBytesPtr& bytes) {
  if (!value || !jsc_value_is_string(value)) return {};
  bytes.reset(jsc_value_to_string_as_bytes(value));
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return data ? std::string_view(data, size) : std::string_view();
}

}  // namespace

std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool same_origin(const url::Url& claimed, const url::Url& shown) {
  auto a = origin_tuple(claimed);
  auto b = origin_tuple(shown);
  if (a || b) return a && b && *a == *b;
  return claimed.serialize(true) == shown.serialize(true);
}

std::optional<PluginKey> split_plugin_key(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  if (key.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = key.substr(prefix.size());
  size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return PluginKey{std::string(rest), ""};
  return PluginKey{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

Channel::Channel(const app::AppDescription& description, ChannelEnv env)
    : description_(description),
      env_(std::move(env)),
      key_(random_hex(32)),
      world_("channel-" + random_hex(8)),
      bridge_(bridge_script(key_, kHandlerName)) {}

Channel::~Channel() = default;

void Channel::attach(WebKitWebContext* context) {
  loop::assert_main_thread("Channel::attach");
  if (description_.local_scheme.empty()) return;
  auto call = [](WebKitURISchemeRequest* request, gpointer data) noexcept {
    try {
      static_cast<Channel*>(data)->on_local(request);
    } catch (...) {
      g_critical("the local scheme's handler threw");
    }
  };
  webkit_web_context_register_uri_scheme(context, description_.local_scheme.c_str(), call, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security,
                                                        description_.local_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              description_.local_scheme.c_str());
}

SignalGuard Channel::connect(WebKitUserContentManager* manager, const std::string& webview_label) {
  loop::assert_main_thread("Channel::connect");
  std::string handler(kHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler.c_str(),
                                                                         world_.c_str());
  // Top frame only: a frame of another origin must never see the bridge or its key.
  UserScriptPtr script(webkit_user_script_new_for_world(
      bridge_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world_.c_str(), nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
  std::string signal = "script-message-with-reply-received::" + handler;
  return platform::connect<gboolean(WebKitUserContentManager*, JSCValue*,
                                    WebKitScriptMessageReply*)>(
      manager, signal.c_str(),
      [this, webview_label](WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply) -> gboolean {
        on_message(webview_label, value, reply);
        return TRUE;
      });
}

void Channel::on_message(const std::string& label, JSCValue* value, WebKitScriptMessageReply* raw) {
  GBytesPtr bytes;
  std::string_view text = message_text(value, bytes);
  auto message = read_call_message(text, key_);
  if (!message) {
    // One line, naming neither the expected key nor the one sent. The channel gives no answer
    // (the engine then settles the sender's promise without a value).
    std::fputs("command channel: dropped a call without the valid channel key\n", stderr);
    return;
  }
  ipc::Reply reply =
      reply_through(std::make_shared<EngineReply>(raw, jsc_value_get_context(value)));
  if (!*message) return reply.reject(message->message());
  const CallMessage& call = message->value();
  auto page = check_caller(call, label);
  if (!page) return reply.reject(page.message());
  auto admission = check_access(call, **page, label);
  if (!admission) return reply.reject(admission.message());
  auto payload = read_payload(call);
  if (!payload) return reply.reject(payload.message());
  dispatch(call, label, std::move(admission).value(), std::move(payload).value(), std::move(reply));
}

Result<const url::Url*> Channel::parse_address(std::string_view address) {
  // A page calls from the same few addresses over and over: their parses are kept.
  if (auto it = addresses_.find(address); it != addresses_.end()) return &it->second;
  auto parsed = url::parse(address);
  if (!parsed) return parsed.error();
  if (addresses_.size() >= 32) addresses_.clear();
  return &addresses_.emplace(std::string(address), std::move(parsed).value()).first->second;
}

// The calling document's address as the bridge read it, which must fit the document that the web
// view shows: a message of a document that has since gone never acts with the rights of the one
// that replaced it, nor the reverse.
Result<const url::Url*> Channel::check_caller(const CallMessage& call, const std::string& label) {
  if (call.address.empty()) {
    return make_error(
        "the call was refused: the calling page has no origin (a sandboxed or opaque frame)");
  }
  auto page = parse_address(call.address);
  if (!page) {
    return make_error("the call was refused: the calling page's address cannot be read: " +
                      page.message());
  }
  if (!shown_.count(label)) page_changed(label);
  const auto& shown = shown_[label];
  if (!shown || !same_origin(**page, *shown)) return make_error(std::string(kNotShownText));
  return page;
}

Result<access::Admission> Channel::check_access(const CallMessage& call, const url::Url& page,
                                                const std::string& label) {
  // No grant names a key that was not well-formed: it is refused whole, as the authority that
  // grants nothing refuses every call, and the text names the key with its lone surrogates shown
  // as U+FFFD.
  if (call.key_ill_formed) {
    return access::Authority::none().check_call(call.key, label, label, page);
  }
  const access::Authority& authority =
      description_.authority ? *description_.authority : access::Authority::none();
  return authority.check_call(call.key, label, label, page);
}

void Channel::page_changed(const std::string& label) {
  loop::assert_main_thread("Channel::page_changed");
  std::optional<url::Url>& shown = shown_[label];
  shown.reset();
  WebKitWebView* view = env_.web_view ? env_.web_view(label) : nullptr;
  const char* address = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!address) return;
  if (auto parsed = url::parse(address)) shown = std::move(parsed).value();
}

void Channel::deliver(const std::string& label, const std::string& document,
                      const std::string& detail, std::function<void()> stale) {
  loop::assert_main_thread("Channel::deliver");
  WebKitWebView* view = env_.web_view ? env_.web_view(label) : nullptr;
  if (!view) return;
  std::string script = delivery_script(document, detail);
  webkit_web_view_evaluate_javascript(view, script.data(), gssize(script.size()), world_.c_str(),
                                      nullptr, nullptr, on_delivered,
                                      new std::function<void()>(std::move(stale)));
}

void Channel::dispatch(const CallMessage& message, const std::string& label,
                       access::Admission admission, args::Payload payload, ipc::Reply reply) {
  std::string key(message.key);
  auto plugin = split_plugin_key(key);
  ipc::Call call{plugin ? plugin->command : key, key,           std::move(payload), label, label,
                 std::move(admission),           env_.handle(), std::move(reply)};
  call.document = std::string(message.document);
  bool handled = false;
  try {
    handled = env_.dispatch(plugin ? std::string_view(plugin->service) : std::string_view(), call,
                            plugin.has_value());
  } catch (const std::exception& e) {
    call.reply.reject("command " + call.command + " failed: " + e.what());
    return;
  }
  if (!handled) call.reply.reject("Command " + call.command + " not found");
}

}  // namespace platform::channel
