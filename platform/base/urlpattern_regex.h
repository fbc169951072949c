// Copyright Tolvaro. Regular expressions of URL patterns: JavaScript syntax (with the "v" flag,
// as the URL Pattern standard compiles them) translated to PCRE2 and matched there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

struct pcre2_real_code_8;

namespace platform::urlpattern::detail {

// Translates a JavaScript regular expression (the "v" flag, no other flag but "i") into PCRE2
// syntax with the same meaning, or fails with a reason: for a syntax error as JavaScript would
// report one, and for the few constructs that PCRE2 cannot express (see the list in
// urlpattern_jsregex.cpp). `ignore_case` is the "i" flag, which changes the members of property
// escapes. The result is meant for PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY |
// PCRE2_MATCH_UNSET_BACKREF.
struct Translation {
  std::string pcre;
  uint32_t captures = 0;
  bool uses_callouts = false;  // the result holds callouts that must be honoured when matching
};
Result<Translation> translate_js_regexp(std::string_view source, bool ignore_case = false);

// A compiled expression. Compiled once, then only read: any number of threads may match it at
// the same time (each match uses match data of its own thread).
class Regex {
 public:
  static Result<Regex> compile(std::string_view js_source, bool ignore_case);

  // Matches `subject` (the expression is anchored itself). When `groups` is given and the match
  // succeeds, it receives the capture groups 1..n (std::nullopt for a group that took no part).
  // A match that cannot be completed (a resource limit, invalid UTF-8) is no match.
  bool match(std::string_view subject,
             std::vector<std::optional<std::string_view>>* groups = nullptr) const;
  uint32_t capture_count() const { return captures_; }

  Regex(Regex&&) noexcept = default;
  Regex& operator=(Regex&&) noexcept = default;
  ~Regex();

 private:
  struct Free {
    void operator()(pcre2_real_code_8* code) const;
  };
  Regex() = default;
  std::unique_ptr<pcre2_real_code_8, Free> code_;
  uint32_t captures_ = 0;
};

}  // namespace platform::urlpattern::detail
