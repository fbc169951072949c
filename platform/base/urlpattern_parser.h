// Copyright Tolvaro. The pattern parser of the URL Pattern standard: pattern text to part list,
// and part list to regular expression (JavaScript syntax) and to normalised pattern text.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace platform::urlpattern::detail {

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type = PartType::FixedText;
  std::string value;  // the fixed text, or the expression of a Regexp part
  Modifier modifier = Modifier::None;
  std::string name;  // empty for fixed text
  std::string prefix, suffix;
};

// The delimiter and prefix are one code point each (as UTF-8) or empty.
struct PatternOptions {
  std::string delimiter;
  std::string prefix;
  bool ignore_case = false;
};

inline PatternOptions default_options() {
  return {};
}
inline PatternOptions hostname_options() {
  return {".", "", false};
}
inline PatternOptions pathname_options() {
  return {"/", "/", false};
}

// Canonicalises a piece of fixed text of one component (an "encoding callback").
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                               const PatternOptions& options,
                                               const EncodingCallback& encode);

struct RegexpAndNames {
  std::string regexp;  // JavaScript syntax, anchored with ^ and $
  std::vector<std::string> names;
};
RegexpAndNames generate_regexp_and_names(const std::vector<Part>& parts,
                                         const PatternOptions& options);
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);

std::string escape_regexp_string(std::string_view input);
std::string escape_pattern_string(std::string_view input);

}  // namespace platform::urlpattern::detail
