// Copyright Tolvaro. The command channel: page calls as requests on a custom URL scheme.
#define G_LOG_DOMAIN "platform-ipc"

#include "platform/ipc/channel.h"

#include <sys/random.h>

#include <cstdio>

#include <libsoup/soup.h>

#include "platform/app/main_queue.h"
#include "platform/base/json.h"
#include "platform/base/url.h"
#include "platform/ipc/request.h"

namespace platform::ipc {
namespace {

// 32 bytes from the kernel's generator, as hex. The key is never logged.
std::string make_launch_key() {
  // getrandom may return fewer bytes than asked, so the loop asks for the rest until all 32 are
  // filled. A return of zero or less ends the process, so no key is ever built from a partly
  // filled buffer. The result has 64 lowercase hex digits: byte 0xa7 becomes "a7".
  unsigned char bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) {
      std::fputs("command channel: the system's random generator failed\n", stderr);
      std::abort();
    }
    got += size_t(n);
  }
  static const char* digits = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += digits[b >> 4];
    key += digits[b & 15];
  }
  return key;
}

// Compares in time independent of where the texts first differ.
bool same_key(std::string_view a, std::string_view b) {
  // The early return depends on length alone, and the key made above always has 64 characters, so
  // it tells nothing about the content. After it every byte is visited: each XOR leaves the
  // differing bits ('a' against 'c' gives 0x02) and the OR keeps them, so diff ends at 0 only for
  // equal texts.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Null when the request has no headers or lacks this one. The text belongs to the request's
// headers, so a caller that needs it later must copy it.
const char* header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  return headers ? soup_message_headers_get_one(headers, name) : nullptr;
}

// Binds a member function to a C callback through a heap-allocated Binding, which the context
// frees with destroy. The target itself is not owned and must outlive the registration.
template <class Fn>
void register_scheme(WebKitWebContext* context, const std::string& scheme, Fn* target,
                     void (Fn::*method)(WebKitURISchemeRequest*)) {
  struct Binding {
    Fn* target;
    void (Fn::*method)(WebKitURISchemeRequest*);
  };
  // WebKit calls this from C code, which an exception must not unwind through; a throwing handler
  // is therefore logged and goes no further.
  auto call = [](WebKitURISchemeRequest* request, gpointer data) noexcept {
    auto* b = static_cast<Binding*>(data);
    try {
      (b->target->*(b->method))(request);
    } catch (...) {
      g_critical("a scheme request handler threw");
    }
  };
  auto destroy = [](gpointer data) noexcept { delete static_cast<Binding*>(data); };
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), call,
                                         new Binding{target, method}, destroy);
}

}  // namespace

// Decodes in a single pass, so a decoded percent sign never starts another escape: "%2541" gives
// "%41", not "A". A cut-off escape such as "%4" at the end is copied as it stands.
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
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
        hex(text[i + 2]) >= 0) {
      out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<PluginKey> split_plugin_key(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  // substr clamps to the text's length, so a key shorter than the prefix simply compares unequal.
  if (key.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = key.substr(prefix.size());
  size_t bar = rest.find('|');
  // Only the first bar separates: "plugin:a|b|c" gives service "a" and command "b|c". A key
  // without a bar still counts as a plugin key, so on_body routes it by service with an empty
  // command.
  if (bar == std::string_view::npos) return PluginKey{std::string(rest), ""};
  return PluginKey{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

// The description is kept by reference and must outlive the channel. Each channel makes its own
// key, so a script from another channel's bootstrap_script does not work here.
Channel::Channel(const app::AppDescription& description, ChannelEnv env)
    : description_(description), env_(std::move(env)), key_(make_launch_key()) {}

Channel::~Channel() = default;

void Channel::attach(WebKitWebContext* context) {
  app::assert_main_thread("Channel::attach");
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  if (!description_.ipc_scheme.empty()) {
    register_scheme(context, description_.ipc_scheme, this, &Channel::on_call);
    // Secure keeps an https page's calls from being blocked as mixed content; CORS-enabled lets
    // pages of other origins send requests to the scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security,
                                                          description_.ipc_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                description_.ipc_scheme.c_str());
  }
  if (!description_.local_scheme.empty()) {
    register_scheme(context, description_.local_scheme, this, &Channel::on_local);
    webkit_security_manager_register_uri_scheme_as_secure(security,
                                                          description_.local_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(
        security, description_.local_scheme.c_str());
  }
}

// The names and values are written as JSON, which quotes and escapes them for the script. The
// property is read-only but configurable, so the core bundle can still delete it. The returned
// text contains the launch key and must stay out of logs.
std::string Channel::bootstrap_script() const {
  nlohmann::json config = {{"scheme", description_.ipc_scheme},
                           {"key", key_},
                           {"keyHeader", kKeyHeader},
                           {"payloadHeader", kPayloadHeader}};
  return "Object.defineProperty(window," + json::write_compact(std::string(kBootstrapGlobal)) +
         ",{value:Object.freeze(" + json::write_compact(config) +
         "),configurable:true,enumerable:false,writable:false});";
}

Result<const url::Url*> Channel::parse_origin(const std::string& origin) {
  // A page calls from the same few origins over and over: their parses are kept.
  if (auto it = origins_.find(origin); it != origins_.end()) return &it->second;
  auto parsed = url::parse(origin);
  if (!parsed) return parsed.error();
  // Bounds the cache: when 32 origins are held, a new one empties the map and is stored alone.
  // This invalidates pointers returned earlier, so a caller may use its pointer only until the
  // next call. Origins that fail to parse are not stored.
  if (origins_.size() >= 32) origins_.clear();
  return &origins_.emplace(origin, std::move(parsed).value()).first->second;
}

void Channel::on_call(WebKitURISchemeRequest* raw) {
  auto req = std::make_shared<Request>();
  req->request = GObjectPtr<WebKitURISchemeRequest>::ref(raw);
  const char* origin = header(raw, "Origin");
  // Stored before the first check because finish() echoes it in the CORS header; without it the
  // page could not read even a refusal.
  req->origin = origin ? origin : "";
  const char* method = webkit_uri_scheme_request_get_http_method(raw);
  if (!method || std::string_view(method) != "POST") {
    return req->finish(400, json::write_compact("the command channel takes POST requests only"));
  }
  // data() serves as a C string here only because the header names are literals that end in a null
  // character.
  const char* key = header(raw, kKeyHeader.data());
  if (!key || !same_key(key, key_)) {
    // One line, naming neither the expected key nor the one sent.
    std::fputs("command channel: refused a call without the valid channel key\n", stderr);
    // Unlike the other refusals here, this one gives the page neither a status nor a reason.
    return req->fail("the call was refused");
  }
  auto label = env_.label_of(webkit_uri_scheme_request_get_web_view(raw));
  if (!label) return req->finish(400, json::write_compact("the call came from no known web view"));
  req->window_label = *label;
  const char* path = webkit_uri_scheme_request_get_path(raw);
  std::string_view p = path ? path : "";
  if (!p.empty() && p.front() == '/') p.remove_prefix(1);
  // The path "/plugin%3Aa%7Cb" becomes the key "plugin:a|b". The access check and the routing both
  // use this decoded form, so they cannot disagree about the command.
  req->key = percent_decode(p);
  if (!origin || std::string_view(origin) == "null") {
    return req->finish(400, json::write_compact("the call was refused: the calling page has no "
                                                "origin (a sandboxed or opaque frame)"));
  }
  const url::Url* page = nullptr;
  if (auto parsed = parse_origin(origin); !parsed) {
    return req->finish(400, json::write_compact("the call was refused: the calling page's origin "
                                                "cannot be read: " + parsed.message()));
  } else {
    page = *parsed;
  }
  if (!description_.authority) {
    return req->finish(400, json::write_compact("Command " + req->key + " not allowed by ACL"));
  }
  // The label is passed twice because a window and its web view share one here. The decision comes
  // before read_body, so a refused call's body is never buffered.
  auto admitted =
      description_.authority->check_call(req->key, req->window_label, req->window_label, *page);
  if (!admitted) return req->finish(400, json::write_compact(admitted.message()));
  req->admission = std::move(admitted).value();
  const char* kind = header(raw, kPayloadHeader.data());
  // A missing header or any other value means JSON.
  req->bytes = kind && std::string_view(kind) == "bytes";
  // The body may arrive in a later loop turn. The callback shares ownership of the request but
  // holds a plain pointer to the channel, which must still exist then.
  read_body(raw, kMaxBodyBytes, [this, req](Result<std::vector<uint8_t>> body) {
    on_body(req, std::move(body));
  });
}

void Channel::on_body(std::shared_ptr<Request> req, Result<std::vector<uint8_t>> body) {
  if (!body) return req->finish(400, json::write_compact(body.message()));
  args::Payload payload;
  if (req->bytes) {
    payload = args::Payload::bytes(std::move(body).value());
  } else {
    // The text is a view into the body's bytes, so the body must stay in place until parsing is
    // done. An empty body counts as JSON null, which lets a command without arguments send
    // nothing.
    const auto& data = body.value();
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    auto parsed = text.empty() ? Result<nlohmann::json>(nlohmann::json()) : json::parse(text);
    if (!parsed) {
      return req->finish(400, json::write_compact("the arguments of " + req->key +
                                                  " are not valid JSON: " + parsed.message()));
    }
    payload = args::Payload::json(std::move(parsed).value());
  }
  // The reply may come from any thread; the answer itself is given on the main loop. A reply
  // that can no longer reach the loop (the process is ending) keeps its request to the end.
  Reply reply([req](bool ok, std::string json) {
    // On the main thread run_on_main answers at once; elsewhere it queues a copy. If it returns
    // false, the extra shared pointer is deliberately never freed, so the engine's request is not
    // released from a worker thread.
    auto answer = [req, ok, json = std::move(json)] { req->finish(ok ? 200 : 400, json); };
    if (!app::run_on_main(answer)) new std::shared_ptr<Request>(req);
  });
  auto plugin = split_plugin_key(req->key);
  // For "plugin:a|b" the command is "b" while the key stays whole; a bare key fills both fields.
  Call call{plugin ? plugin->command : req->key, req->key, std::move(payload), req->window_label,
            req->window_label, req->admission, env_.handle(), std::move(reply)};
  bool handled = false;
  try {
    // The service is a view into the local split key, valid only during this call; a handler that
    // finishes later must copy it.
    handled = env_.dispatch(plugin ? std::string_view(plugin->service) : std::string_view(), call,
                            plugin.has_value());
  } catch (const std::exception& e) {
    call.reply.reject("command " + call.command + " failed: " + e.what());
    return;
  }
  if (!handled) call.reply.reject("Command " + call.command + " not found");
}

}  // namespace platform::ipc
