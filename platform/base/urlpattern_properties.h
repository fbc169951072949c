// Copyright Tolvaro. Unicode property escapes (\p{...}) of JavaScript expressions in PCRE2 terms.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"

namespace platform::urlpattern::detail {

// Translates \p{name} or \p{name=value} (\P with `negated`) into a PCRE2 class item such as
// "\p{Lu}", accepting the names JavaScript accepts: general categories, Script and
// Script_Extensions values, and binary properties. Properties of strings fail.
Result<std::string> pcre2_property(std::string_view name, std::optional<std::string_view> value,
                                   bool negated);

// Whether \p{name} is a property of strings (RGI_Emoji and the like), which only a class of the
// "v" flag may hold, and never negated.
bool is_string_property(std::string_view name);

// The members of a property from ICU's tables, as ranges of code points and (for the properties
// of strings) strings of several code points. PCRE2 knows no properties of strings, and its
// \p{...} ignores case-insensitive matching; with `ignore_case`, the members are what the
// property matches under JavaScript's "v" and "i" flags: every case form of its members, or for
// \P every case form of the code points whose simple case folding is not a folded member.
struct PropertyMembers {
  std::vector<std::pair<char32_t, char32_t>> ranges;
  std::vector<std::u32string> strings;
};
Result<PropertyMembers> property_members(std::string_view name,
                                         std::optional<std::string_view> value, bool negated,
                                         bool ignore_case);

}  // namespace platform::urlpattern::detail
