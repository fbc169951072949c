// Copyright Tolvaro. Shell-style wildcard patterns over whole labels.
//
// `*` matches any run of characters (also "/" and "."), `?` exactly one character, `[...]` one
// character of a set or range and `[!...]` one outside it; `**` standing as its own component
// (between "/" or at an end) matches any run. Matching covers the whole text, compares Unicode
// scalar values and is case-sensitive.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace platform::glob {

class Pattern {
 public:
  // Fails with a reason on a malformed pattern (an unclosed bracket, `**` inside a component).
  static Result<Pattern> compile(std::string_view text);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  struct Token;
  std::string text_;
  std::shared_ptr<const std::vector<Token>> tokens_;
  bool literal_ = false;  // no wildcard at all: matching is a plain comparison
};

}  // namespace platform::glob
