// Copyright Tolvaro. A strict JSON reader, value descriptions for error texts, and the writer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"

namespace platform::json {

// Arrays and objects nested deeper than this are refused, so hostile input cannot exhaust the
// stack of the (recursive) reader.
inline constexpr std::size_t kMaxDepth = 512;

// Reads exactly one JSON text after RFC 8259, with nothing but whitespace around it.
// - Strings must be well-formed UTF-8 without raw control characters. \u escapes may form
//   surrogate pairs; a lone surrogate escape is refused (never replaced), so every string read
//   is valid UTF-8.
// - Objects are nlohmann's default std::map, so members come out in ascending byte order of
//   their names; a repeated name keeps its last value.
// - A number written without fraction or exponent becomes number_unsigned (from 0 to 2^64 - 1)
//   or number_integer (from -2^63 to -1). Every other number becomes number_float: one with a
//   fraction or an exponent, an integer outside those ranges, and -0 (as -0.0). A number too
//   large for a double is refused; one too small becomes a zero of its sign.
// The error text names the fault and where it is ("... at line 1 column 5").
Result<nlohmann::json> parse(std::string_view text);

// Describes a value for an error text: "null", "boolean `true`", "integer `-3`",
// "floating point `1.5`", "string \"...\"", "sequence" or "map". See json.cpp for the forms of
// floating-point numbers and of the string escapes.
std::string describe(const nlohmann::json& value);

// Compact JSON text: no whitespace, strings with quote, backslash and U+0000..U+001F escaped
// and every other character as UTF-8, floating-point numbers in their shortest round-trip form
// (3.0, -0.0, 1e+100). This is nlohmann's dump() except that it never throws: bytes of a string
// that are not UTF-8 are written as U+FFFD.
std::string write_compact(const nlohmann::json& value);

}  // namespace platform::json
