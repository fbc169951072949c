// Copyright Tolvaro. Canonicalisation of URL pattern components through the URL parser.
//
// Most components are run through the basic URL parser with a state override, on a dummy
// https URL (so that hosts get IDNA processing and paths the special-scheme rules), the way the
// URL setters do; the results are what a parsed URL would hold.
#include "platform/base/urlpattern_canon.h"

#include "platform/base/url.h"

namespace platform::urlpattern::detail {
namespace {

url::Url dummy_url() {
  url::Url dummy;
  dummy.scheme = "https";
  dummy.host = url::Host{url::HostKind::Domain, "dummy.invalid"};
  dummy.path = {""};
  return dummy;
}

Error invalid(std::string_view what, std::string_view value) {
  return make_error("invalid URL pattern: \"" + std::string(value) + "\" is not a valid " +
                    std::string(what));
}

bool is_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto parsed = url::parse(std::string(value) + "://dummy.invalid/");
  if (!parsed) return invalid("protocol", value);
  return std::move(parsed->scheme);
}

Result<std::string> canonicalize_username(std::string_view value) {
  return url::percent_encode(value, url::EncodeSet::Userinfo);
}

Result<std::string> canonicalize_password(std::string_view value) {
  return url::percent_encode(value, url::EncodeSet::Userinfo);
}

Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  // As a URL's hostname setter does, the parser ends the host at "/", "?", "#" or "\\" ("a/b"
  // gives "a") and refuses the other forbidden host code points.
  url::Url dummy = dummy_url();
  if (!url::parse_with_override(value, dummy, url::State::Hostname)) {
    return invalid("hostname", value);
  }
  return dummy.host ? dummy.host->text : std::string();
}

Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') return invalid("IPv6 hostname", value);
    result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return result;
}

Result<std::string> canonicalize_port(std::string_view value,
                                      std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  // The port state with an override stops quietly at the first non-digit; a port text that
  // does not even begin with a digit is no port at all.
  size_t first = 0;
  while (first < value.size() && is_tab_or_newline(value[first])) ++first;
  if (first == value.size() || value[first] < '0' || value[first] > '9') {
    return invalid("port", value);
  }
  url::Url dummy = dummy_url();
  if (protocol) dummy.scheme = std::string(*protocol);
  if (!url::parse_with_override(value, dummy, url::State::Port)) return invalid("port", value);
  return dummy.port ? std::to_string(*dummy.port) : std::string();
}

Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // The parser puts a "/" before a relative path; "/-" in front keeps the text's own start,
  // and is cut off again afterwards.
  const bool leading_slash = value.front() == '/';
  std::string modified = leading_slash ? "" : "/-";
  modified += value;
  url::Url dummy = dummy_url();
  dummy.path.clear();
  if (!url::parse_with_override(modified, dummy, url::State::PathStart)) {
    return invalid("pathname", value);
  }
  std::string result = dummy.pathname();
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy;
  dummy.has_opaque_path = true;
  if (!url::parse_with_override(value, dummy, url::State::OpaquePath)) {
    return invalid("pathname", value);
  }
  return std::move(dummy.opaque_path);
}

Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = dummy_url();
  dummy.query = "";
  if (!url::parse_with_override(value, dummy, url::State::Query)) {
    return invalid("search", value);
  }
  return dummy.query.value_or("");
}

Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = dummy_url();
  dummy.fragment = "";
  if (!url::parse_with_override(value, dummy, url::State::Fragment)) {
    return invalid("hash", value);
  }
  return dummy.fragment.value_or("");
}

}  // namespace platform::urlpattern::detail
