// Copyright Tolvaro. Typed readers for the arguments of a command-channel call.
//
// A reader looks one key up in the call's payload and gives the typed value or the channel's
// argument message: "invalid args `{key}` for command `{cmd}`: {reason}".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"

namespace platform::args {

// The arguments of one call, as the page sent them: a JSON value or raw bytes.
struct Payload {
  std::variant<nlohmann::json, std::vector<std::uint8_t>> v;

  static Payload json(nlohmann::json value) { return Payload{std::move(value)}; }
  static Payload bytes(std::vector<std::uint8_t> data) { return Payload{std::move(data)}; }
  bool is_bytes() const { return v.index() == 1; }
};

// Only the JSON values true and false.
Result<bool> read_bool(std::string_view cmd, std::string_view key, const Payload& payload);
// A number written without fraction or exponent, from 0 to 4294967295.
Result<std::uint32_t> read_u32(std::string_view cmd, std::string_view key, const Payload& payload);
// A JSON string.
Result<std::string> read_string(std::string_view cmd, std::string_view key, const Payload& payload);
// The member itself, of any type, for a record reader to decode; it then reports its own
// failures through wrap_arg_error().
Result<nlohmann::json> read_value(std::string_view cmd, std::string_view key,
                                  const Payload& payload);

// "invalid args `{key}` for command `{cmd}`: {reason}".
Error wrap_arg_error(std::string_view cmd, std::string_view key, std::string_view reason);

// The reasons about a value found: "invalid type: {description}, expected {expected}" and
// "invalid value: {description}, expected {expected}", the description after json::describe().
std::string invalid_type(const nlohmann::json& found, std::string_view expected);
std::string invalid_value(const nlohmann::json& found, std::string_view expected);

}  // namespace platform::args
