// Copyright Tolvaro. Typed readers for the arguments of a command-channel call.
#include "platform/base/args.h"

#include <limits>

#include "platform/base/json.h"

namespace platform::args {
namespace {

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

// Finds the member `key`, or gives the wrapped reason why there is none. The pointer refers
// into the payload, which the caller keeps.
Result<const nlohmann::json*> find_member(std::string_view cmd, std::string_view key,
                                          const Payload& payload) {
  if (payload.is_bytes()) {
    return wrap_arg_error(cmd, key,
                          concat({"command ", cmd, " expected a value for key ", key,
                                  " but the IPC call used a bytes payload"}));
  }
  const auto& value = std::get<nlohmann::json>(payload.v);
  if (value.is_object()) {
    auto it = value.find(key);
    if (it != value.end()) return &*it;
  }
  return wrap_arg_error(cmd, key, concat({"command ", cmd, " missing required key ", key}));
}

}  // namespace

Error wrap_arg_error(std::string_view cmd, std::string_view key, std::string_view reason) {
  return make_error(concat({"invalid args `", key, "` for command `", cmd, "`: ", reason}));
}

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
  return concat({"invalid type: ", json::describe(found), ", expected ", expected});
}

std::string invalid_value(const nlohmann::json& found, std::string_view expected) {
  return concat({"invalid value: ", json::describe(found), ", expected ", expected});
}

Result<bool> read_bool(std::string_view cmd, std::string_view key, const Payload& payload) {
  auto member = find_member(cmd, key, payload);
  if (!member) return member.error();
  const auto& v = **member;
  if (!v.is_boolean()) return wrap_arg_error(cmd, key, invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Result<std::uint32_t> read_u32(std::string_view cmd, std::string_view key, const Payload& payload) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  auto member = find_member(cmd, key, payload);
  if (!member) return member.error();
  const auto& v = **member;
  // Only integers count: the reader holds a number with a fraction or an exponent (3.0, 1e2,
  // -0) and an integer beyond 64 bits as floating point, and those are of the wrong type.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n <= kMax) return static_cast<std::uint32_t>(n);
  } else if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) <= kMax) return static_cast<std::uint32_t>(n);
  } else {
    return wrap_arg_error(cmd, key, invalid_type(v, "u32"));
  }
  return wrap_arg_error(cmd, key, invalid_value(v, "u32"));
}

Result<std::string> read_string(std::string_view cmd, std::string_view key,
                                const Payload& payload) {
  auto member = find_member(cmd, key, payload);
  if (!member) return member.error();
  const auto& v = **member;
  if (!v.is_string()) return wrap_arg_error(cmd, key, invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<nlohmann::json> read_value(std::string_view cmd, std::string_view key,
                                  const Payload& payload) {
  auto member = find_member(cmd, key, payload);
  if (!member) return member.error();
  return **member;
}

}  // namespace platform::args
