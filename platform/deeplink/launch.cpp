// Copyright Tolvaro. The address a program was launched with.
#include "platform/deeplink/launch.h"

namespace platform::deeplink {

std::optional<url::Url> launch_url(const std::vector<std::string>& args,
                                   const std::function<bool(const url::Url&)>& belongs) {
  if (args.size() != 2) return std::nullopt;
  Result<url::Url> parsed = url::parse(args[1]);
  if (!parsed || !belongs(*parsed)) return std::nullopt;
  return std::move(parsed).value();
}

}  // namespace platform::deeplink
