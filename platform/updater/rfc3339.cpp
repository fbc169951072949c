// Copyright Tolvaro. A strict reader of RFC 3339 date-time texts.
#include "platform/updater/rfc3339.h"

#include <string>

namespace platform::rfc3339 {
namespace {

// Turns a date-time text into a DateTime in a single left-to-right pass. parse makes one Reader,
// and read_date, read_time and read_offset in turn advance its position and fill the same
// DateTime, so they must run in that order. The first fault ends the pass and is handed up as an
// error. Syntax faults carry the byte position, while range faults quote the value and its limits.
// The leap-second rule comes last, since it needs the time and the offset together.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Reads exactly `digits` decimal digits; a fault names the field's first byte.
  Result<int> number(int digits, std::string_view what) {
    int value = 0;
    // Kept so that a fault part-way through a field rewinds: for "2x" as a month the error points
    // at the 2, not the x.
    size_t start = pos_;
    for (int i = 0; i < digits; ++i) {
      if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') {
        pos_ = start;
        return fault("expected " + std::to_string(digits) + " digits of the " + std::string(what));
      }
      value = value * 10 + (text_[pos_++] - '0');
    }
    return value;
  }
  Result<void> literal(char expected, std::string_view after) {
    if (pos_ < text_.size() && text_[pos_] == expected) {
      ++pos_;
      return {};
    }
    return fault(std::string("expected '") + expected + "' after the " + std::string(after));
  }
  // One of two letters, for "T" and "Z", which may be written in either case.
  bool letter(char upper) {
    // In ASCII a lower-case letter lies 32 above its upper-case form, so 'T' (84) also matches 't'
    // (116). Nothing is consumed on a mismatch, which lets read_offset go on to look for a sign.
    if (pos_ < text_.size() && (text_[pos_] == upper || text_[pos_] == upper + 32)) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool at_end() const { return pos_ == text_.size(); }
  bool digit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
  // Checks nothing itself, so the caller must have seen digit() return true at this position.
  int take_digit() { return text_[pos_++] - '0'; }
  void skip() { ++pos_; }
  Error fault(const std::string& message) const {
    return make_error(message + " at byte " + std::to_string(pos_));
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

bool is_leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The table is indexed by month - 1, so the month must already be known to lie in 1 to 12;
  // read_date checks that before it calls.
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

Error out_of_range(std::string_view what, int value, std::string_view range) {
  return make_error(std::string(what) + " " + std::to_string(value) + " is out of range (" +
                    std::string(range) + ")");
}

Result<void> read_date(Reader& in, DateTime& out) {
  auto year = in.number(4, "year");
  if (!year) return year.error();
  if (auto dash = in.literal('-', "year"); !dash) return dash.error();
  auto month = in.number(2, "month");
  if (!month) return month.error();
  if (*month < 1 || *month > 12) return out_of_range("month", *month, "01 to 12");
  if (auto dash = in.literal('-', "month"); !dash) return dash.error();
  auto day = in.number(2, "day");
  if (!day) return day.error();
  int last = days_in_month(*year, *month);
  if (*day < 1 || *day > last) {
    return out_of_range("day", *day, "01 to " + std::to_string(last) + " in this month");
  }
  out.year = *year;
  out.month = *month;
  out.day = *day;
  return {};
}

Result<void> read_time(Reader& in, DateTime& out) {
  auto hour = in.number(2, "hour");
  if (!hour) return hour.error();
  if (*hour > 23) return out_of_range("hour", *hour, "00 to 23");
  if (auto colon = in.literal(':', "hour"); !colon) return colon.error();
  auto minute = in.number(2, "minute");
  if (!minute) return minute.error();
  if (*minute > 59) return out_of_range("minute", *minute, "00 to 59");
  if (auto colon = in.literal(':', "minute"); !colon) return colon.error();
  auto second = in.number(2, "second");
  if (!second) return second.error();
  // Sixty passes here for a leap second; whether this time allows one can't be decided until parse
  // knows the offset.
  if (*second > 60) return out_of_range("second", *second, "00 to 60");
  out.hour = *hour;
  out.minute = *minute;
  out.second = *second;
  if (in.peek('.')) {
    in.skip();
    if (!in.digit()) return in.fault("expected a digit of the fraction");
    // The weight of the first fraction digit in nanoseconds. For ".25" the sum is 2 * 100000000 +
    // 5 * 10000000 = 250000000. After nine digits the weight has fallen to 0, so further digits
    // are consumed but add nothing.
    std::uint32_t scale = 100000000;
    while (in.digit()) {
      out.nanosecond += static_cast<std::uint32_t>(in.take_digit()) * scale;
      scale /= 10;
    }
  }
  return {};
}

Result<void> read_offset(Reader& in, DateTime& out) {
  if (in.letter('Z')) return {};
  int sign = in.peek('+') ? 1 : in.peek('-') ? -1 : 0;
  if (sign == 0) return in.fault("expected 'Z' or a numeric offset");
  in.skip();
  auto hours = in.number(2, "offset hour");
  if (!hours) return hours.error();
  if (*hours > 23) return out_of_range("offset hour", *hours, "00 to 23");
  if (auto colon = in.literal(':', "offset hour"); !colon) return colon.error();
  auto minutes = in.number(2, "offset minute");
  if (!minutes) return minutes.error();
  if (*minutes > 59) return out_of_range("offset minute", *minutes, "00 to 59");
  // The sign covers hours and minutes alike: "-05:30" gives -(5 * 60 + 30) = -330.
  out.offset_minutes = sign * (*hours * 60 + *minutes);
  return {};
}

}  // namespace

Result<DateTime> parse(std::string_view text) {
  Reader in(text);
  DateTime out;
  if (auto date = read_date(in, out); !date) return date.error();
  if (!in.letter('T')) return in.fault("expected 'T' between the date and the time");
  if (auto time = read_time(in, out); !time) return time.error();
  if (auto offset = read_offset(in, out); !offset) return offset.error();
  if (!in.at_end()) return in.fault("unexpected text after the date-time");
  // Subtracting the offset gives the UTC minute of the day. For 00:29:60+00:30 that is 29 - 30 =
  // -1; % keeps the sign in C++, so 1440 is added and the remainder taken again, giving 1439,
  // which is 23:59.
  if (out.second == 60) {
    // A leap second is inserted at the end of a UTC day, so only 23:59:60 UTC exists.
    int utc = ((out.hour * 60 + out.minute - out.offset_minutes) % 1440 + 1440) % 1440;
    if (utc != 23 * 60 + 59) {
      return make_error("second 60 is only valid at 23:59 UTC (a leap second)");
    }
  }
  return out;
}

}  // namespace platform::rfc3339
