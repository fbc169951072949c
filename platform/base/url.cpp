// Copyright Tolvaro. URL records: the serializer, the component getters and origins.
#include "platform/base/url.h"

#include <array>
#include <utility>

namespace platform::url {
namespace {

// Turns a parsed `Url` record back into text: the whole address, its single components and its
// origin. The functions only read the record and build new strings, so they can be called in any
// order. Nothing is escaped here, so the fields must already be in serialised form. A small table
// of special schemes answers the scheme questions, and one path writer serves both the full
// serializer and the path getter. The origin of a blob URL goes back through `parse`.
struct SpecialScheme {
  std::string_view name;
  std::optional<uint16_t> port;
};

constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

const SpecialScheme* find_special(std::string_view scheme) {
  for (const auto& special : kSpecialSchemes) {
    if (special.name == scheme) return &special;
  }
  return nullptr;
}

void append_path(std::string& out, const Url& url) {
  if (url.has_opaque_path) {
    out += url.opaque_path;
    return;
  }
  for (const std::string& segment : url.path) {
    out.push_back('/');
    out += segment;
  }
}

}  // namespace

std::optional<uint16_t> default_port(std::string_view scheme) {
  const SpecialScheme* special = find_special(scheme);
  // An absent result has two causes: the scheme is not special, or it is "file", which is special
  // but has no port. `is_special_scheme` tells them apart.
  return special ? special->port : std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return find_special(scheme) != nullptr;
}

bool Url::is_special() const {
  return is_special_scheme(scheme);
}

std::string Url::serialize(bool exclude_fragment) const {
  std::string out;
  out.reserve(scheme.size() + 3 + (host ? host->text.size() : 0) + 16 + opaque_path.size() +
              (query ? query->size() + 1 : 0) + (fragment ? fragment->size() + 1 : 0));
  out += scheme;
  out.push_back(':');
  if (host) {
    out += "//";
    if (includes_credentials()) {
      out += username;
      if (!password.empty()) {
        out.push_back(':');
        out += password;
      }
      out.push_back('@');
    }
    out += host->text;
    if (port) {
      out.push_back(':');
      out += std::to_string(*port);
    }
  }
  // Without this, a path starting with an empty segment ("web+demo:/.//not-a-host/") would read
  // back as a host.
  if (!host && !has_opaque_path && path.size() > 1 && path[0].empty()) out += "/.";
  append_path(out, *this);
  if (query) {
    out.push_back('?');
    out += *query;
  }
  if (!exclude_fragment && fragment) {
    out.push_back('#');
    out += *fragment;
  }
  return out;
}

std::string Url::protocol() const {
  return scheme + ":";
}

std::string Url::hostname() const {
  return host ? host->text : std::string();
}

std::string Url::port_text() const {
  return port ? std::to_string(*port) : std::string();
}

std::string Url::pathname() const {
  std::string out;
  append_path(out, *this);
  return out;
}

std::string Url::search() const {
  // A query that is present but empty gives "" here, while `serialize` still writes its "?".
  return query && !query->empty() ? "?" + *query : std::string();
}

std::string Url::hash() const {
  return fragment && !fragment->empty() ? "#" + *fragment : std::string();
}

std::string Url::host_text() const {
  if (!host) return {};
  if (!port) return host->text;
  return host->text + ":" + std::to_string(*port);
}

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob URL has the origin of the URL in its path when that is an http(s) URL.
    Result<Url> inner = parse(pathname());
    // `ok()` comes first because `->` on a failed result throws. The scheme test also ends the
    // recursion after one level: a blob URL inside a blob URL gives "null".
    if (inner.ok() && (inner->scheme == "http" || inner->scheme == "https")) {
      return inner->origin();
    }
    return "null";
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
      scheme == "ftp") {
    std::string out = scheme + "://" + host_text();
    return out;
  }
  return "null";
}

}  // namespace platform::url
