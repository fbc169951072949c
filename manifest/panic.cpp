// Copyright Tolvaro. Failures of fixed-text parses during assembly.
#include "manifest/panic.h"

namespace tolvaro::manifest {

// Turns failed parses of fixed text into a ManifestPanic that carries the caller's source
// location.
void fixed_parse_failed(std::string_view what, const platform::Error& error,
                        std::source_location where) {
  throw ManifestPanic("failed to parse fixed value " + std::string(what) + ": " + error.message,
                      where);
}

platform::url::Url parse_fixed_url(std::string_view what, std::string_view text,
                                   std::source_location where) {
  // Passing where on matters: left to its default, fixed_value would record this line.
  return fixed_value(what, platform::url::parse(text), where);
}

}  // namespace tolvaro::manifest
