// Copyright Tolvaro. "Process a URLPatternInit" of the URL Pattern standard.
#pragma once

#include "platform/base/result.h"
#include "platform/base/urlpattern.h"

namespace platform::urlpattern::detail {

// Pattern: the members are pattern texts (taken as they are; base URL parts are escaped).
// Url: the members are URL parts to match (canonicalised; base URL parts are taken as they are).
enum class InitType { Pattern, Url };

// Fills the members from the base URL and canonicalises them as the type asks. With
// `start_empty` (matching) every member starts as ""; otherwise it stays absent unless given.
Result<Init> process_init(const Init& init, InitType type, bool start_empty);

}  // namespace platform::urlpattern::detail
