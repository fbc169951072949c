// Copyright Tolvaro. URL patterns after the WHATWG URL Pattern standard: compiling from a text
// or an Init, the component getters, and matching.
#include "platform/base/urlpattern.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/base/urlpattern_canon.h"
#include "platform/base/urlpattern_component.h"
#include "platform/base/urlpattern_init.h"

namespace platform::urlpattern {

using detail::Component;

namespace {

// These values are positions, not just names: the compiled components, Values, members() and the
// output table in match() are all laid out in this order and paired by index. A change here has to
// be made in each of them. kCount sizes the arrays and bounds the loops.
enum Index { kProtocol, kUsername, kPassword, kHostname, kPort, kPathname, kSearch, kHash, kCount };

using Values = std::array<std::string, kCount>;

// Looks at the first two characters only, so "[::1]", "{[::1]}" and "\[::1]" all count as IPv6.
// Texts shorter than two characters are turned away first, which keeps input[1] in range.
bool hostname_is_ipv6(std::string_view input) {
  if (input.size() < 2) return false;
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

// The pointers lead into the caller's init and are good only while it lives. base_url is left out,
// since it is not a component that gets matched.
std::array<std::optional<std::string>*, kCount> members(Init& init) {
  return {&init.protocol, &init.username, &init.password, &init.hostname,
          &init.port,     &init.pathname, &init.search,   &init.hash};
}

}  // namespace

struct Pattern::Impl {
  std::vector<Component> components;  // in Index order
  bool has_regexp_groups = false;

  const Component& operator[](Index i) const { return components[i]; }
};

Pattern::Pattern(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Moving hands over the Impl and leaves the source with a null impl_, so a moved-from pattern may
// only be assigned to or destroyed.
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;
// The move operations and the destructor are defaulted here, not in the header, because unique_ptr
// can delete an Impl only where that type is complete.
Pattern::~Pattern() = default;

Result<Pattern> Pattern::compile(std::string_view input, std::optional<std::string_view> base_url,
                                 Options options) {
  auto init = parse_constructor_string(input);
  if (!init) return init.error();
  // A protocol in the text is enough to do without a base URL; it need not be a literal one.
  if (!base_url && !init->protocol) {
    return make_error("invalid URL pattern \"" + std::string(input) +
                      "\": a relative pattern needs a base URL");
  }
  // The base URL travels inside the Init, so both compile() overloads share the same processing
  // from here on.
  if (base_url) init->base_url = std::string(*base_url);
  return compile(*init, options);
}

namespace {

// The port pattern. Its fixed texts are canonicalised as numbers only: a literal port is kept
// as written even where it is the default port of some scheme ("http://h:443" keeps "443", and
// "443*" stays "443*"). The one default port that a pattern drops is its own protocol's, when it
// is the whole port text (in Pattern::compile).
Result<Component> compile_port(std::string_view port) {
  using namespace detail;
  // The empty view is still an engaged optional, so canonicalize_port replaces the https scheme of
  // its dummy URL with it. Passing std::nullopt would keep https, and the parser would then drop a
  // literal 443.
  const EncodingCallback encode = [](std::string_view value) {
    return canonicalize_port(value, std::string_view());
  };
  return compile_component(port, encode, default_options());
}

// Whether a port text is the default port of the pattern's own protocol, written as digits only
// ("443" or "0443" for https): such a port is no port, as in a URL. A text with pattern syntax
// ("443*") stays a pattern.
bool names_default_port(std::string_view port, std::string_view protocol) {
  const std::optional<uint16_t> default_port = url::default_port(protocol);
  if (!default_port || port.empty()) return false;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    // The cap lies above 65535, so an overlong number can never equal a default port, and it keeps
    // value * 10 + 9 far from overflow however many digits follow. "0443" runs through 0, 4, 44
    // and 443; "443000" ends at 100000 and stays there.
    value = std::min(value * 10 + static_cast<unsigned>(c - '0'), 100000u);
  }
  return value == *default_port;
}

// Compiles the processed components, in the order of the standard (the pathname's kind depends
// on the compiled protocol).
Result<std::vector<Component>> compile_components(const Init& init, Options options) {
  using namespace detail;
  std::vector<Component> out;
  // Appends one compiled component, or hands back its error so that the caller stops at the first
  // failure. Since it appends, the calls below must follow the order of Index.
  auto add = [&out](Result<Component> component) {
    if (!component) return std::optional<Error>(component.error());
    out.push_back(std::move(component.value()));
    return std::optional<Error>();
  };
  const PatternOptions plain = default_options();
  // ignore_case reaches the pathname, search and hash only; the other components are compiled
  // without the caller's option.
  PatternOptions with_case = plain;
  with_case.ignore_case = options.ignore_case;
  PatternOptions path = pathname_options();
  path.ignore_case = options.ignore_case;
  // The members are dereferenced unchecked from here on: all eight must hold a value, which
  // Pattern::compile ensures beforehand.
  if (auto e = add(compile_component(*init.protocol, canonicalize_protocol, plain))) return *e;
  if (auto e = add(compile_component(*init.username, canonicalize_username, plain))) return *e;
  if (auto e = add(compile_component(*init.password, canonicalize_password, plain))) return *e;
  // The IPv6 canonicaliser checks and lowercases character by character, so it accepts a fragment
  // of an address such as "[::", which a host parser would refuse.
  const bool ipv6 = hostname_is_ipv6(*init.hostname);
  if (auto e = add(compile_component(*init.hostname,
                                     ipv6 ? canonicalize_ipv6_hostname : canonicalize_hostname,
                                     hostname_options()))) {
    return *e;
  }
  if (auto e = add(compile_port(*init.port))) return *e;
  // Reads the component pushed first, so the protocol has to be compiled before this point. The
  // outcome picks both the canonicaliser and the options: path rules for a special scheme, opaque
  // text for the rest.
  const bool special = matches_special_scheme(out[kProtocol]);
  if (auto e = add(
          special ? compile_component(*init.pathname, canonicalize_pathname, path)
                  : compile_component(*init.pathname, canonicalize_opaque_pathname, with_case))) {
    return *e;
  }
  if (auto e = add(compile_component(*init.search, canonicalize_search, with_case))) return *e;
  if (auto e = add(compile_component(*init.hash, canonicalize_hash, with_case))) return *e;
  return out;
}

}  // namespace

Result<Pattern> Pattern::compile(const Init& init, Options options) {
  auto processed = detail::process_init(init, detail::InitType::Pattern, false);
  if (!processed) return processed.error();
  for (std::optional<std::string>* member : members(*processed)) {
    // A component that is still absent after processing matches anything. This also makes the
    // dereferences in the next step and in compile_components valid.
    if (!*member) *member = "*";
  }
  // With protocol "https" and port "443" the port is cleared. A port of "*" is kept, because it is
  // not made of digits.
  if (names_default_port(*processed->port, *processed->protocol)) processed->port = "";
  auto components = compile_components(*processed, options);
  if (!components) return components.error();
  auto impl = std::make_unique<Impl>();
  impl->components = std::move(components.value());
  for (const Component& component : impl->components) {
    impl->has_regexp_groups = impl->has_regexp_groups || component.has_regexp_groups;
  }
  return Pattern(std::move(impl));
}

// The getters return references into the Impl, which last until the pattern that owns it is
// destroyed or assigned over.
const std::string& Pattern::protocol() const {
  return (*impl_)[kProtocol].pattern;
}
const std::string& Pattern::username() const {
  return (*impl_)[kUsername].pattern;
}
const std::string& Pattern::password() const {
  return (*impl_)[kPassword].pattern;
}
const std::string& Pattern::hostname() const {
  return (*impl_)[kHostname].pattern;
}
const std::string& Pattern::port() const {
  return (*impl_)[kPort].pattern;
}
const std::string& Pattern::pathname() const {
  return (*impl_)[kPathname].pattern;
}
const std::string& Pattern::search() const {
  return (*impl_)[kSearch].pattern;
}
const std::string& Pattern::hash() const {
  return (*impl_)[kHash].pattern;
}
bool Pattern::has_regexp_groups() const {
  return impl_->has_regexp_groups;
}
bool Pattern::compares_text_only() const {
  return std::all_of(impl_->components.begin(), impl_->components.end(), [](const Component& c) {
    return c.shortcut.kind != detail::Shortcut::Kind::None;
  });
}

namespace {

Values values_of_url(const url::Url& url) {
  return {url.scheme,
          url.username,
          url.password,
          url.host ? url.host->text : std::string(),
          url.port ? std::to_string(*url.port) : std::string(),
          url.pathname(),
          url.query.value_or(""),
          url.fragment.value_or("")};
}

// The component values that a match input stands for: std::nullopt when the input cannot be
// matched (a URL that does not parse, a member that does not canonicalise), an error for an
// input the standard rejects outright.
Result<std::optional<Values>> input_values(const MatchInput& input) {
  if (input.init) {
    if (input.url || input.base_url) {
      return make_error("a URL pattern input that is an Init takes no URL text or base URL");
    }
    auto processed = detail::process_init(*input.init, detail::InitType::Url, true);
    // A processing error is turned into "no match" here, unlike the misuse above, which is passed
    // on as an error.
    if (!processed) return std::optional<Values>();
    Values values;
    auto list = members(*processed);
    // The strings are moved out of processed, which is not read again. value() throws on an absent
    // member, so this relies on process_init having filled in all eight.
    for (size_t i = 0; i < kCount; ++i) values[i] = std::move(list[i]->value());
    return std::optional<Values>(std::move(values));
  }
  if (!input.url) {
    if (input.base_url) return make_error("a URL pattern input needs a URL text for its base URL");
    return std::optional<Values>(Values{});  // the empty Init
  }
  // Declared outside the branch because the parse below takes a pointer to it.
  std::optional<url::Url> base;
  if (input.base_url) {
    auto parsed = url::parse(*input.base_url);
    // A base URL that does not parse means no match, even when the URL text is absolute and could
    // do without it.
    if (!parsed) return std::optional<Values>();
    base = std::move(parsed.value());
  }
  auto parsed = url::parse(*input.url, base ? &*base : nullptr);
  if (!parsed) return std::optional<Values>();
  return std::optional<Values>(values_of_url(*parsed));
}

}  // namespace

bool Pattern::test(const MatchInput& input) const {
  auto values = input_values(input);
  // Both a misused input and one that cannot be matched end as false; match() keeps the two apart.
  if (!values || !*values) return false;
  for (size_t i = 0; i < kCount; ++i) {
    if (!impl_->components[i].test((**values)[i])) return false;
  }
  return true;
}

Result<std::optional<MatchResult>> Pattern::match(const MatchInput& input) const {
  auto values = input_values(input);
  if (!values) return values.error();
  if (!*values) return std::optional<MatchResult>();
  MatchResult result;
  // Ties each Index position to its field in the result, so the order here must be that of Index.
  ComponentResult* outputs[kCount] = {&result.protocol, &result.username, &result.password,
                                      &result.hostname, &result.port,     &result.pathname,
                                      &result.search,   &result.hash};
  // One vector serves all components. component.result() turns its views into the owned strings of
  // a ComponentResult before the next round passes the vector in again.
  std::vector<std::optional<std::string_view>> groups;
  for (size_t i = 0; i < kCount; ++i) {
    const Component& component = impl_->components[i];
    const std::string& value = (**values)[i];
    // Runs the expression even for a component that has a text shortcut, because the groups are
    // needed. One failing component discards what was gathered so far.
    if (!component.regex.match(value, &groups)) return std::optional<MatchResult>();
    *outputs[i] = component.result(value, groups);
  }
  return std::optional<MatchResult>(std::move(result));
}

std::optional<MatchResult> Pattern::exec(const MatchInput& input) const {
  auto result = match(input);
  if (!result) return std::nullopt;
  return std::move(result.value());
}

// Feeds the components the same texts as values_of_url, but without copying them into a Values.
// The two must stay in agreement, or the overloads of test() would answer differently for one URL.
bool Pattern::test(const url::Url& input) const {
  const Impl& c = *impl_;
  if (!c[kProtocol].test(input.scheme)) return false;
  if (!c[kHostname].test(input.host ? std::string_view(input.host->text) : std::string_view())) {
    return false;
  }
  // Ports go up to 65535, so five digits fit. to_chars writes no terminator, hence the separate
  // length, which stays 0 for a URL without a port.
  char port[8];
  size_t port_length = 0;
  if (input.port) {
    port_length =
        static_cast<size_t>(std::to_chars(port, port + sizeof port, *input.port).ptr - port);
  }
  if (!c[kPort].test(std::string_view(port, port_length))) return false;
  if (!c[kUsername].test(input.username) || !c[kPassword].test(input.password)) return false;
  if (!c[kSearch].test(input.query ? std::string_view(*input.query) : std::string_view()) ||
      !c[kHash].test(input.fragment ? std::string_view(*input.fragment) : std::string_view())) {
    return false;
  }
  const Component& pathname = c[kPathname];
  // An opaque path is a single text with no segments, so it is tested as it stands, before
  // anything reads input.path.
  if (input.has_opaque_path) return pathname.test(input.opaque_path);
  // A shortcut can be compared against the segment list directly, which saves joining it.
  if (pathname.shortcut.kind != detail::Shortcut::Kind::None) {
    return pathname.test_list_path(input.path);
  }
  // The serialised path, in a buffer of this thread that keeps its capacity between calls.
  thread_local std::string buffer;
  buffer.clear();
  for (const std::string& segment : input.path) {
    // A slash goes before each segment: {"a", "b"} gives "/a/b", {""} gives "/", and an empty list
    // gives empty text.
    buffer += '/';
    buffer += segment;
  }
  return pathname.test(buffer);
}

}  // namespace platform::urlpattern
