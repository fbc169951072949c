// Copyright Tolvaro. Unicode property escapes (\p{...}) of JavaScript expressions in PCRE2 terms.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace platform::urlpattern::detail {

// Translates \p{name} or \p{name=value} (\P with `negated`) into a PCRE2 class item such as
// "\p{Lu}", accepting the names JavaScript accepts: general categories, Script and
// Script_Extensions values, and binary properties. Properties of strings fail.
Result<std::string> pcre2_property(std::string_view name, std::optional<std::string_view> value,
                                   bool negated);

}  // namespace platform::urlpattern::detail
