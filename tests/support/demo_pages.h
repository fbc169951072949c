// Copyright Tolvaro. The page bundles, embedded for the support programs.
#pragma once

#include <string_view>
#include <vector>

namespace demo {
// The eight bundles in order (core first), with the global object's name filled in.
std::vector<std::string_view> page_scripts();
std::string_view page_global();
}  // namespace demo
