// Copyright Tolvaro. Semantic versions after SemVer 2.0.0: parsing, printing and ordering.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace platform::semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, without the dots
  std::vector<std::string> build;  // build-metadata identifiers, without the dots

  // major.minor.patch, then "-" and the pre-release, then "+" and the build metadata.
  std::string to_string() const;

  // SemVer 2.0.0 precedence, then build metadata as a final tie-break (see semver.cpp), so that
  // the order is total and two versions are equal only when they print the same.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b);
};

// Reads the whole text as one version: no surrounding spaces and no "v" prefix.
Result<Version> parse(std::string_view text);

}  // namespace platform::semver
