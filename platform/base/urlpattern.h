// Copyright Tolvaro. URL patterns after the WHATWG URL Pattern standard.
//
// A pattern is compiled once (tokenizer, constructor-string parser, pattern parser, regular
// expression generation with component canonicalisation through our URL parser) and then only
// matched. Matching uses PCRE2, which does not recurse per input character.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/base/url.h"

namespace platform::urlpattern {

// A URLPatternInit dictionary. Absent members are std::nullopt.
struct Init {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash,
      base_url;
  bool operator==(const Init&) const = default;
};

struct Options {
  bool ignore_case = false;
};

// The result of matching one component: its input and its named groups (an unmatched optional
// group is std::nullopt).
struct ComponentResult {
  std::string input;
  std::map<std::string, std::optional<std::string>> groups;
};

struct MatchResult {
  ComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

// What a match is given: a URL text with an optional base URL text, or an Init dictionary.
struct MatchInput {
  std::optional<std::string> url;
  std::optional<std::string> base_url;
  std::optional<Init> init;
};

// "Parse a constructor string": splits a pattern text into its components, without compiling.
Result<Init> parse_constructor_string(std::string_view input);

// A compiled pattern is immutable: any number of threads may match it at the same time.
class Pattern {
 public:
  // new URLPattern(input, baseURL?, options)
  static Result<Pattern> compile(std::string_view input, std::optional<std::string_view> base_url,
                                 Options options = {});
  // new URLPattern(init, options)
  static Result<Pattern> compile(const Init& init, Options options = {});

  // The component pattern strings, as the standard's getters give them.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;
  bool has_regexp_groups() const;

  // test() / exec(). A match that cannot be carried out (an input that does not parse) is no match.
  bool test(const MatchInput& input) const;
  std::optional<MatchResult> exec(const MatchInput& input) const;
  // exec() that tells a misused input apart from no match: an Init together with a URL text or
  // a base URL text fails (where the standard throws a TypeError).
  Result<std::optional<MatchResult>> match(const MatchInput& input) const;
  // Fast path for the program's own use: match an already parsed URL. It parses nothing and,
  // after its first call on a thread, allocates nothing; components of the shapes "*", a plain
  // text, "/*" or "/**" are compared as text, the others run their expression.
  bool test(const url::Url& input) const;
  // Whether test() of a parsed URL compares every component as text, running no expression.
  bool compares_text_only() const;

  Pattern(Pattern&&) noexcept;
  Pattern& operator=(Pattern&&) noexcept;
  ~Pattern();

 private:
  struct Impl;
  explicit Pattern(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::urlpattern
