// Copyright Tolvaro. The one failure of manifest assembly: a fixed text that does not parse.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/base/url.h"

namespace tolvaro::manifest {

// Assembly cannot go on; the thread that builds the manifest reports it and the program ends.
class ManifestPanic : public std::runtime_error {
 public:
  ManifestPanic(std::string message, std::source_location where)
      : std::runtime_error(std::move(message)), where_(where) {}
  const std::source_location& where() const { return where_; }

 private:
  std::source_location where_;
};

// Throws ManifestPanic with "failed to parse fixed value {what}: {parser error}".
[[noreturn]] void fixed_parse_failed(std::string_view what, const platform::Error& error,
                                     std::source_location where = std::source_location::current());

// Gives the value of a parse of fixed text, or throws ManifestPanic.
template <class T>
T fixed_value(std::string_view what, platform::Result<T> parsed,
              std::source_location where = std::source_location::current()) {
  if (!parsed) fixed_parse_failed(what, parsed.error(), where);
  return std::move(parsed).value();
}

// Parses a fixed URL text of the manifest; a failure is a ManifestPanic.
platform::url::Url parse_fixed_url(std::string_view what, std::string_view text,
                                   std::source_location where = std::source_location::current());

}  // namespace tolvaro::manifest
