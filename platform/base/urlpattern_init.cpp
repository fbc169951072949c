// Copyright Tolvaro. "Process a URLPatternInit": members from the base URL, then each member
// processed for a pattern (as written) or for matching (canonicalised).
#include "platform/base/urlpattern_init.h"

#include "platform/base/url.h"
#include "platform/base/urlpattern_canon.h"
#include "platform/base/urlpattern_parser.h"

namespace platform::urlpattern::detail {
namespace {

// Resolves the optional members of a URL or pattern in two passes over one result. apply_base()
// first fills members from the parsed base URL; each given member then replaces what is there,
// after losing a delimiter such as "?" and, for matching, being canonicalised. The protocol goes
// first because later members read it from the result, and the first member that fails ends the
// work with its error. Parts of a base URL are escaped for a pattern, so that a "*" in its path
// stays a plain character.
std::string from_base(std::string_view value, InitType type) {
  return type == InitType::Pattern ? escape_pattern_string(value) : std::string(value);
}

// A pattern may also write its leading "/" as "\/" or "{/", so "{/a}?" is not joined to the base
// path. An empty pathname counts as relative.
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::Url || input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// Members that the base URL fills: each only when none of the members before it in URL order
// was given (username and password only for matching).
void apply_base(const Init& init, const url::Url& base, InitType type, Init& result) {
  // Each flag includes the ones before it, so a given protocol makes all three true and nothing is
  // taken from the base here.
  const bool protocol = init.protocol.has_value();
  const bool authority = protocol || init.hostname.has_value();
  const bool port = authority || init.port.has_value();
  if (!protocol) result.protocol = from_base(base.scheme, type);
  if (type != InitType::Pattern && !port && !init.username) {
    result.username = from_base(base.username, type);
    if (!init.password) result.password = from_base(base.password, type);
  }
  if (!authority) result.hostname = from_base(base.host ? base.host->text : "", type);
  if (port) return;
  result.port = base.port ? std::to_string(*base.port) : std::string();
  // With only the pathname "x" given, the protocol, hostname and port come from the base, but its
  // search and hash belong to another path and are not taken.
  if (init.pathname) return;
  result.pathname = from_base(base.pathname(), type);
  if (init.search) return;
  result.search = from_base(base.query.value_or(""), type);
  if (init.hash) return;
  result.hash = from_base(base.fragment.value_or(""), type);
}

std::string_view strip_prefix(std::string_view value, char c) {
  if (!value.empty() && value.front() == c) value.remove_prefix(1);
  return value;
}

Result<std::string> process_pathname(std::string pathname, const std::optional<url::Url>& base,
                                     const std::optional<std::string>& protocol, InitType type) {
  if (base && !base->has_opaque_path && !is_absolute_pathname(pathname, type)) {
    // A relative pathname continues the base URL's directory.
    const std::string base_path = from_base(base->pathname(), type);
    const size_t slash = base_path.rfind('/');
    // With the base path "/a/b" the last slash is at 2, so "c" becomes "/a/c". The given pathname
    // is added unescaped, as its pattern syntax has to survive.
    if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
  }
  if (type == InitType::Pattern) return pathname;
  const std::string scheme = protocol.value_or("");
  // An absent or empty protocol is handled like a special one.
  if (scheme.empty() || url::is_special_scheme(scheme)) return canonicalize_pathname(pathname);
  return canonicalize_opaque_pathname(pathname);
}

enum class Member { Protocol, Username, Password, Hostname, Port, Search, Hash };

Result<std::string> process_member(Member member, std::string_view value, InitType type,
                                   const std::optional<std::string>& protocol) {
  if (member == Member::Protocol && !value.empty() && value.back() == ':') value.remove_suffix(1);
  if (member == Member::Search) value = strip_prefix(value, '?');
  if (member == Member::Hash) value = strip_prefix(value, '#');
  if (type == InitType::Pattern) return std::string(value);
  switch (member) {
    case Member::Protocol:
      return canonicalize_protocol(value);
    case Member::Username:
      return canonicalize_username(value);
    case Member::Password:
      return canonicalize_password(value);
    case Member::Hostname:
      return canonicalize_hostname(value);
    case Member::Port:
      return canonicalize_port(
          value, protocol ? std::optional<std::string_view>(*protocol) : std::nullopt);
    case Member::Search:
      return canonicalize_search(value);
    case Member::Hash:
      break;
  }
  return canonicalize_hash(value);
}

}  // namespace

Result<Init> process_init(const Init& init, InitType type, bool start_empty) {
  Init result;
  // Has to come before the base is applied, or the empty texts would overwrite its values.
  if (start_empty) {
    for (auto* member : {&result.protocol, &result.username, &result.password, &result.hostname,
                         &result.port, &result.pathname, &result.search, &result.hash}) {
      *member = std::string();
    }
  }
  std::optional<url::Url> base;
  if (init.base_url) {
    auto parsed = url::parse(*init.base_url);
    if (!parsed) {
      return make_error("invalid URL pattern: invalid base URL \"" + *init.base_url + "\"");
    }
    base = std::move(parsed.value());
    apply_base(init, *base, type, result);
  }
  // Holds references, so writing `out` changes the result at once and the steps after it see the
  // processed protocol.
  struct Step {
    Member member;
    const std::optional<std::string>& given;
    std::optional<std::string>& out;
  };
  // In this order: the port and the pathname depend on the processed protocol.
  const Step steps[] = {{Member::Protocol, init.protocol, result.protocol},
                        {Member::Username, init.username, result.username},
                        {Member::Password, init.password, result.password},
                        {Member::Hostname, init.hostname, result.hostname},
                        {Member::Port, init.port, result.port}};
  for (const Step& step : steps) {
    // A member that is not given keeps its base value, which comes from a parsed URL and is not
    // canonicalised again; a given "" does replace it.
    if (!step.given) continue;
    auto value = process_member(step.member, *step.given, type, result.protocol);
    if (!value) return value.error();
    step.out = std::move(value.value());
  }
  if (init.pathname) {
    auto value = process_pathname(*init.pathname, base, result.protocol, type);
    if (!value) return value.error();
    result.pathname = std::move(value.value());
  }
  for (const Step& step : {Step{Member::Search, init.search, result.search},
                           Step{Member::Hash, init.hash, result.hash}}) {
    if (!step.given) continue;
    auto value = process_member(step.member, *step.given, type, result.protocol);
    if (!value) return value.error();
    step.out = std::move(value.value());
  }
  return result;
}

}  // namespace platform::urlpattern::detail
