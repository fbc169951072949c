// Copyright Tolvaro. One compiled component of a URL pattern (protocol, hostname, ...).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/base/urlpattern.h"
#include "platform/base/urlpattern_parser.h"
#include "platform/base/urlpattern_regex.h"

namespace platform::urlpattern::detail {

// Components of the common shapes ("*", a fixed text, "/*", "/**", "/api/*") are tested by
// comparing text, without running the expression; the expression still gives exec()'s groups.
struct Shortcut {
  enum class Kind {
    None,                   // run the expression
    Exact,                  // the value equals `literal`
    LiteralThenAny,         // the value begins with `literal`
    LiteralThenOptionalAny  // the value equals `literal` or begins with `literal` + `prefix`
  };
  Kind kind = Kind::None;
  std::string literal;
  std::string prefix;
};

struct Component {
  std::string pattern;  // the normalised pattern text, as the getters give it
  Regex regex;
  std::vector<std::string> group_names;  // the name of capture group i + 1
  bool has_regexp_groups = false;
  Shortcut shortcut;

  bool test(std::string_view value) const;
  // Tests the serialised form of a list path ("/" before each segment) without putting it
  // together; only for a component with a shortcut.
  bool test_list_path(const std::vector<std::string>& segments) const;
  ComponentResult result(std::string_view value,
                         const std::vector<std::optional<std::string_view>>& groups) const;
};

Result<Component> compile_component(std::string_view input, const EncodingCallback& encode,
                                    const PatternOptions& options);

// Whether the protocol component matches one of the special schemes (http, https, ...).
bool matches_special_scheme(const Component& protocol);

// Whether `text` holds a code point that "." does not match in a JavaScript expression.
bool has_line_terminator(std::string_view text);

}  // namespace platform::urlpattern::detail
