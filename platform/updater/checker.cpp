// Copyright Tolvaro. The update check: fetch the manifest, read it, compare versions.
#include "platform/updater/checker.h"

#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/base/json.h"
#include "platform/updater/manifest.h"

namespace platform::updater {
namespace {

constexpr std::string_view kNoManifest = "Could not fetch a valid release JSON from the remote";
constexpr std::string_view kBadBody = "error decoding response body";

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What one request came to: no response, a status (with the body of a 2xx other than 204),
// or a 2xx whose body broke off.
struct Outcome {
  enum class Kind { NoClient, NoResponse, Status, BadBody } kind = Kind::NoResponse;
  long status = 0;
  std::string body;
};

using Clock = std::chrono::steady_clock;

struct Transfer {
  CURL* handle = nullptr;
  std::size_t max_body = 0;
  Clock::duration stall_time{};
  std::string body;
  long unread_status = 0;  // a final status whose body is not wanted
  bool over_cap = false;
  bool success_headers = false;  // the headers of a 2xx (other than 204) are complete
  bool stalled = false;
  Clock::time_point last_byte = Clock::now();
};

long response_code(CURL* handle) {
  long code = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

bool wants_body(long code) {
  return code >= 200 && code < 300 && code != 204;
}

// At the end of each header block: a 204 or an error status ends the transfer without reading
// the body. Redirects (3xx) are left to libcurl, and 1xx blocks are interim.
size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->last_byte = Clock::now();
  std::string_view line(data, size * count);
  if (line != "\r\n" && line != "\n") return size * count;
  long code = response_code(transfer->handle);
  if (wants_body(code)) transfer->success_headers = true;
  if (code == 204 || code >= 400) {
    transfer->unread_status = code;
    return 0;
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->last_byte = Clock::now();
  size_t length = size * count;
  long code = response_code(transfer->handle);
  if (!wants_body(code)) {
    transfer->unread_status = code;
    return 0;
  }
  if (transfer->body.size() + length > transfer->max_body) {
    transfer->over_cap = true;
    return 0;
  }
  try {
    transfer->body.append(data, length);
  } catch (...) {
    return 0;
  }
  return length;
}

// Called about once a second while a transfer runs. libcurl's own low-speed limit averages over
// a window of several seconds, so a server that sends a little and then stops would hold the
// request for that much longer; this ends it once no byte has come for the stall time.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  if (Clock::now() - transfer->last_byte < transfer->stall_time) return 0;
  transfer->stalled = true;
  return 1;
}

void configure(CURL* handle, const CheckerConfig& config, curl_slist* headers, Transfer& t) {
  const char* protocols = config.allow_insecure_transport ? "http,https" : "https";
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, config.limits.max_redirects);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT,
                   static_cast<long>(config.limits.connect_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(config.limits.total_time.count()));
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent.data());  // a NUL-terminated literal
  // libcurl refuses every connection when the certificate file cannot be read, even where the
  // directory holds the authority; the TLS library's own lookup passes over a missing location.
  // So an unreadable file is not handed on (null also keeps libcurl's built-in bundle out).
  const bool ca_file_readable = ::access(config.tls.ca_file.c_str(), R_OK) == 0;
  curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file_readable ? config.tls.ca_file.c_str() : nullptr);
  curl_easy_setopt(handle, CURLOPT_CAPATH, config.tls.ca_path.c_str());
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, config.accept_invalid_certs ? 0L : 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, config.accept_invalid_hostnames ? 0L : 2L);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &t);
}

// One GET with a client of its own.
Outcome fetch(const std::string& address, const CheckerConfig& config) {
  global_init();
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return {Outcome::Kind::NoClient, 0, {}};
  std::unique_ptr<curl_slist, SlistDeleter> headers(
      curl_slist_append(nullptr, "Accept: application/json"));
  Transfer transfer;
  transfer.handle = handle.get();
  transfer.max_body = config.limits.max_body;
  transfer.stall_time = config.limits.stall_time;
  configure(handle.get(), config, headers.get(), transfer);
  curl_easy_setopt(handle.get(), CURLOPT_URL, address.c_str());
  CURLcode rc = curl_easy_perform(handle.get());
  if (rc == CURLE_OK) {
    return {Outcome::Kind::Status, response_code(handle.get()), std::move(transfer.body)};
  }
  if (transfer.unread_status != 0) return {Outcome::Kind::Status, transfer.unread_status, {}};
  // A body that breaks off is a decoding failure, but one that stalls or outgrows the cap is
  // reported like a server that never answered.
  if (transfer.success_headers && !transfer.over_cap && !transfer.stalled &&
      rc != CURLE_OPERATION_TIMEDOUT) {
    return {Outcome::Kind::BadBody, 0, {}};
  }
  return {};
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

TlsFiles TlsFiles::from_environment() {
  TlsFiles files;
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  if (file != nullptr && *file != '\0') files.ca_file = file;
  if (dir != nullptr && *dir != '\0') files.ca_path = dir;
  return files;
}

Result<Checker> Checker::create(CheckerConfig config) {
  if (config.endpoints.empty()) return make_error("Updater does not have any endpoints set.");
  return Checker(std::move(config));
}

Result<url::Url> Checker::request_address(const url::Url& endpoint) const {
  const auto& bundle = config_.bundle_type;
  bool known = bundle == "appimage" || bundle == "deb" || bundle == "rpm";
  const std::pair<std::string_view, std::string> values[] = {
      {"current_version", encode_version(config_.current_version.to_string())},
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

Result<std::optional<Update>> Checker::check() const {
  std::optional<Error> remembered;
  std::optional<UpdateManifest> manifest;
  nlohmann::json raw;
  for (const auto& endpoint : config_.endpoints) {
    auto address = request_address(endpoint);
    if (!address) return address.error();
    std::string text = address->serialize();
    Outcome outcome = fetch(text, config_);
    if (outcome.kind == Outcome::Kind::NoClient) return make_error("builder error");
    if (outcome.kind == Outcome::Kind::NoResponse) {
      remembered = make_error("error sending request for url (" + text + ")");
      continue;
    }
    if (outcome.kind == Outcome::Kind::BadBody) return make_error(std::string(kBadBody));
    if (outcome.status < 200 || outcome.status > 299) continue;
    if (outcome.status == 204) return std::optional<Update>();
    auto document = json::parse(outcome.body);
    if (!document) return make_error(std::string(kBadBody));
    auto read = read_manifest(*document);
    if (!read) {
      remembered = read.error();
      continue;
    }
    remembered.reset();
    manifest = std::move(*read);
    raw = std::move(*document);
    break;
  }
  if (remembered) return *remembered;
  if (!manifest) return make_error(std::string(kNoManifest));
  bool newer = manifest->version > config_.current_version;
  auto entry = select_platform(*manifest, platform_keys(config_.bundle_type));
  if (!entry) return entry.error();
  if (!newer) return std::optional<Update>();
  return std::optional<Update>(Update{std::move(manifest->version), std::move(manifest->notes),
                                      std::move(manifest->pub_date), std::move(entry->url),
                                      std::move(entry->signature), std::move(raw)});
}

}  // namespace platform::updater
