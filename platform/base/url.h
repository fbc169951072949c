// Copyright Tolvaro. The URL parser of the program, after the WHATWG URL Standard.
//
// Every address the program handles goes through this one parser: window and keypad addresses,
// callers' origins, deep links, update endpoints. Inputs and outputs are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace platform::url {

// A host as the URL Standard defines it, kept in serialised form.
enum class HostKind { Domain, Ipv4, Ipv6, Opaque, Empty };

struct Host {
  HostKind kind = HostKind::Empty;
  // Serialised: a domain in ASCII (after UTS 46 processing), an IPv4 address in dotted-decimal,
  // an IPv6 address in brackets, an opaque host percent-encoded, or "" for the empty host.
  std::string text;
  bool operator==(const Host&) const = default;
};

// A URL record. `path` holds the segments of a list path; an opaque path is held in
// `opaque_path` with `has_opaque_path` set (as in "mailto:x" or "data:,y").
struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<Host> host;
  std::optional<uint16_t> port;  // absent when the default port of a special scheme was given
  bool has_opaque_path = false;
  std::string opaque_path;
  std::vector<std::string> path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  bool includes_credentials() const { return !username.empty() || !password.empty(); }

  // The URL serializer (the "href").
  std::string serialize(bool exclude_fragment = false) const;
  // Component getters as the URL Standard's API gives them.
  std::string protocol() const;   // "https:"
  std::string hostname() const;   // host text or ""
  std::string port_text() const;  // "" or the decimal port
  std::string pathname() const;
  std::string search() const;     // "" or "?..." (empty query gives "")
  std::string hash() const;       // "" or "#..."
  std::string host_text() const;  // hostname with ":port" when a port is set
  // The ASCII serialisation of the URL's origin; "null" for an opaque origin.
  std::string origin() const;

  bool operator==(const Url&) const = default;
};

// States of the basic URL parser that a caller may start in (a "state override").
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Hostname,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Parses `input` against an optional base URL. The error text says why: "relative URL without
// a base", "relative URL with a base that cannot be a base", "empty host", "invalid port number",
// "invalid IPv4 address", "invalid IPv6 address", "invalid host character" (an opaque host),
// "invalid domain character" or "invalid international domain name".
Result<Url> parse(std::string_view input, const Url* base = nullptr);

// Runs the basic URL parser on `input` with `url` as the given URL and `state_override`,
// as the URL Standard's setters do. Returns false on failure; `url` is then unspecified.
// As with the setters, the caller prepares `url` first where the standard does: it empties
// `path` before PathStart, and sets `query` (or `fragment`) to "" before Query (or Fragment).
// Tabs and newlines are removed from `input`; leading and trailing spaces are kept.
bool parse_with_override(std::string_view input, Url& url, State state_override);

// The host parser; `is_opaque` selects opaque-host parsing (non-special schemes).
Result<Host> parse_host(std::string_view input, bool is_opaque);

// The default port of a special scheme, if any ("http" gives 80, "file" none).
std::optional<uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// Percent-encode sets of the URL Standard.
enum class EncodeSet {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded
};
// UTF-8 percent-encodes every byte of `input` that is in `set`. FormUrlencoded also writes a
// space as "+", as the application/x-www-form-urlencoded serializer does.
std::string percent_encode(std::string_view input, EncodeSet set);
// Percent-decodes bytes; invalid sequences stay as they are.
std::string percent_decode(std::string_view input);

}  // namespace platform::url
