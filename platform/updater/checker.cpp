// Copyright Tolvaro. The update check: fetch the manifest, read it, compare versions.
#include "platform/updater/checker.h"

#include <glib.h>

#include <memory>

#include "platform/base/gobject_ptr.h"
#include "platform/base/json.h"
#include "platform/updater/manifest.h"

namespace platform::updater {
namespace {

constexpr std::string_view kNoManifest = "Could not fetch a valid release JSON from the remote";
constexpr std::string_view kBadBody = "error decoding response body";

// What one request came to: no response, a status (with the body of a 2xx other than 204),
// or a 2xx whose body broke off.
struct Outcome {
  enum class Kind { NoResponse, Status, BadBody } kind = Kind::NoResponse;
  unsigned status = 0;
  std::string body;
};

bool wants_body(unsigned code) {
  return code >= 200 && code < 300 && code != 204;
}

http::Transport transport_of(const CheckerConfig& config) {
  http::Transport t;
  t.tls = config.tls;
  t.allow_insecure = config.allow_insecure_transport;
  t.accept_invalid_certs = config.accept_invalid_certs;
  t.accept_invalid_hostnames = config.accept_invalid_hostnames;
  t.connect_timeout = config.limits.connect_timeout;
  t.stall_time = config.limits.stall_time;
  t.total_time = config.limits.total_time;
  t.max_redirects = config.limits.max_redirects;
  t.accept = "application/json";
  return t;
}

// One GET: a 204 or an error status ends it without reading the body. A body that breaks off
// is a decoding failure, but one that stalls, runs out of time or outgrows the cap is reported
// like a server that never answered.
void fetch(const std::string& address, const CheckerConfig& config,
           std::function<void(Outcome)> done) {
  auto body = std::make_shared<std::string>();
  const std::size_t cap = config.limits.max_body;
  http::Handlers handlers;
  handlers.response = [](unsigned status, std::optional<std::uint64_t>) {
    return wants_body(status);
  };
  handlers.chunk = [body, cap](GBytes* chunk,
                               std::function<void(std::optional<std::string>)> next) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(chunk, &size));
    if (body->size() + size > cap) return next("the body is larger than the limit");
    body->append(data, size);
    next(std::nullopt);
  };
  handlers.done = [body, done = std::move(done)](http::Ending ending) {
    switch (ending.kind) {
      case http::End::Complete:
        return done({Outcome::Kind::Status, ending.status, std::move(*body)});
      case http::End::Declined:
        return done({Outcome::Kind::Status, ending.status, {}});
      case http::End::BrokeOff:
        return done({Outcome::Kind::BadBody, 0, {}});
      default:
        return done({});
    }
  };
  http::Fetch::start(address, transport_of(config), std::move(handlers));
}

// The running version for an address: control characters and "+" percent-encoded.
std::string encode_version(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F || c == '+') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

}  // namespace

Result<Checker> Checker::create(CheckerConfig config) {
  if (config.endpoints.empty()) return make_error("Updater does not have any endpoints set.");
  return Checker(std::move(config));
}

Result<url::Url> Checker::request_address(const url::Url& endpoint) const {
  return endpoint_address(config_, endpoint);
}

Result<url::Url> endpoint_address(const CheckerConfig& config, const url::Url& endpoint) {
  const auto& bundle = config.bundle_type;
  bool known = bundle == "appimage" || bundle == "deb" || bundle == "rpm";
  const std::pair<std::string_view, std::string> values[] = {
      {"current_version", encode_version(config.current_version.to_string())},
      {"target", "linux"},
      {"arch", "x86_64"},
      {"bundle_type", known ? bundle : "unknown"}};
  std::string text = endpoint.serialize();
  for (const auto& [name, value] : values) {
    replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", value);
  }
  for (const auto& [name, value] : values) {
    replace_all(text, "{{" + std::string(name) + "}}", value);
  }
  return url::parse(text);
}

// One check: the endpoints in order, each request started when the one before it has ended.
struct CheckRun : std::enable_shared_from_this<CheckRun> {
  CheckerConfig config;
  Checker::Done done;
  std::size_t next = 0;
  std::optional<Error> remembered;

  void try_next() {
    if (next == config.endpoints.size()) return finish_without_manifest();
    auto address = endpoint_address(config, config.endpoints[next++]);
    if (!address) return done(address.error());
    std::string text = address->serialize();
    auto self = shared_from_this();
    fetch(text, config, [self, text](Outcome outcome) { self->fetched(text, std::move(outcome)); });
  }

  void fetched(const std::string& address, Outcome outcome) {
    if (outcome.kind == Outcome::Kind::NoResponse) {
      remembered = make_error("error sending request for url (" + address + ")");
      return try_next();
    }
    if (outcome.kind == Outcome::Kind::BadBody) return done(make_error(std::string(kBadBody)));
    if (outcome.status < 200 || outcome.status > 299) return try_next();
    if (outcome.status == 204) return done(std::optional<Update>());
    auto document = json::parse(outcome.body);
    if (!document) return done(make_error(std::string(kBadBody)));
    auto read = read_manifest(*document);
    if (!read) {
      remembered = read.error();
      return try_next();
    }
    remembered.reset();
    compare(std::move(*read), std::move(*document));
  }

  void finish_without_manifest() {
    if (remembered) return done(*remembered);
    done(make_error(std::string(kNoManifest)));
  }

  void compare(UpdateManifest manifest, nlohmann::json raw) {
    bool newer = manifest.version > config.current_version;
    auto entry = select_platform(manifest, platform_keys(config.bundle_type));
    if (!entry) return done(entry.error());
    if (!newer) return done(std::optional<Update>());
    done(std::optional<Update>(Update{std::move(manifest.version), std::move(manifest.notes),
                                      std::move(manifest.pub_date), std::move(entry->url),
                                      std::move(entry->signature), std::move(raw)}));
  }
};

void Checker::start(Done done) const {
  auto run = std::make_shared<CheckRun>();
  run->config = config_;
  run->done = std::move(done);
  run->try_next();
}

Result<std::optional<Update>> Checker::check() const {
  GMainContextPtr context(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  std::optional<Result<std::optional<Update>>> outcome;
  start([&outcome](Result<std::optional<Update>> result) { outcome.emplace(std::move(result)); });
  while (!outcome) g_main_context_iteration(context.get(), TRUE);
  while (g_main_context_iteration(context.get(), FALSE)) {
  }
  g_main_context_pop_thread_default(context.get());
  return std::move(*outcome);
}

}  // namespace platform::updater
