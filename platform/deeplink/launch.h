// Copyright Tolvaro. The address a program was launched with.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/url.h"

namespace platform::deeplink {

// The launch URL: when `args` (program name first) holds exactly one argument after the program
// name, and it parses as an absolute URL that `belongs` accepts (a scheme of the program's).
std::optional<url::Url> launch_url(const std::vector<std::string>& args,
                                   const std::function<bool(const url::Url&)>& belongs);

}  // namespace platform::deeplink
