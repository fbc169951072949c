// Copyright Tolvaro. A strict reader of RFC 3339 date-time texts.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/result.h"

namespace platform::rfc3339 {

struct DateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;                // 60 only for a leap second at 23:59 UTC
  std::uint32_t nanosecond = 0;  // the fraction, truncated to nanoseconds
  int offset_minutes = 0;        // east of UTC; "Z" and "-00:00" give 0
};

// Reads exactly one date-time of RFC 3339's grammar: full-date "T" partial-time offset, with
// "T" and "Z" in either case, a fraction of at least one digit, and every field in its range
// (the day within its month, leap years included). The error says what is wrong and where.
Result<DateTime> parse(std::string_view text);

}  // namespace platform::rfc3339
