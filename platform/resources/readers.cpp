// Copyright Tolvaro. Argument readers of the page objects' commands.
#include "platform/resources/readers.h"

#include <limits>

namespace platform::resources {

// Turns a call's JSON arguments into typed values, or into an error that names the command and the
// key. The optional readers share optional_member, which returns a pointer into the call's own
// payload, so that pointer must not outlive the payload. The list readers go through
// args::read_value instead and stop at the first bad element, so a partial list is never returned.
// Numbers of the wrong size and values of the wrong type get different texts.
Result<const nlohmann::json*> optional_member(const ipc::Call& call, std::string_view key) {
  if (call.payload.is_bytes()) {
    return args::wrap_arg_error(call.command, key,
                                "command " + call.command + " expected a value for key " +
                                    std::string(key) + " but the IPC call used a bytes payload");
  }
  // std::get throws if the variant holds another alternative, which is why a bytes payload is
  // turned away first.
  const auto& value = std::get<nlohmann::json>(call.payload.v);
  // Arguments that are not an object have no members, so each optional member reads as absent.
  if (!value.is_object()) return static_cast<const nlohmann::json*>(nullptr);
  auto it = value.find(key);
  if (it == value.end() || it->is_null()) return static_cast<const nlohmann::json*>(nullptr);
  return &*it;
}

Result<std::optional<std::string>> read_optional_string(const ipc::Call& call,
                                                        std::string_view key) {
  auto member = optional_member(call, key);
  if (!member) return member.error();
  // Two levels are tested: `!member` is a failed read, `!*member` a null pointer for an absent or
  // null member, which is a success without a value.
  if (!*member) return std::optional<std::string>();
  if (!(*member)->is_string()) {
    return args::wrap_arg_error(call.command, key, args::invalid_type(**member, "a string"));
  }
  return std::optional<std::string>((*member)->get<std::string>());
}

Result<std::optional<bool>> read_optional_bool(const ipc::Call& call, std::string_view key) {
  auto member = optional_member(call, key);
  if (!member) return member.error();
  if (!*member) return std::optional<bool>();
  if (!(*member)->is_boolean()) {
    return args::wrap_arg_error(call.command, key, args::invalid_type(**member, "a boolean"));
  }
  return std::optional<bool>((*member)->get<bool>());
}

// Nothing returned means that the value fits. 4294967295 passes; 4294967296 and -1 are invalid
// values; 2.5 and "7" are invalid types.
std::optional<std::string> u32_reason(const nlohmann::json& v) {
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() <= kMax) return std::nullopt;
  } else if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    if (n >= 0 && static_cast<uint64_t>(n) <= kMax) return std::nullopt;
  } else {
    return args::invalid_type(v, "u32");
  }
  return args::invalid_value(v, "u32");
}

Result<std::optional<uint32_t>> read_optional_u32(const ipc::Call& call, std::string_view key) {
  auto member = optional_member(call, key);
  if (!member) return member.error();
  if (!*member) return std::optional<uint32_t>();
  // The check must precede get<uint32_t>(), which converts without a range check and would
  // silently cut a larger number down.
  if (auto reason = u32_reason(**member)) return args::wrap_arg_error(call.command, key, *reason);
  return std::optional<uint32_t>((*member)->get<uint32_t>());
}

// An empty array gives an empty list, not an error.
Result<std::vector<std::string>> read_string_list(const ipc::Call& call, std::string_view key) {
  auto member = args::read_value(call.command, key, call.payload);
  if (!member) return member.error();
  if (!member->is_array()) {
    return args::wrap_arg_error(call.command, key, args::invalid_type(*member, "a sequence"));
  }
  std::vector<std::string> out;
  for (const auto& element : *member) {
    if (!element.is_string()) {
      return args::wrap_arg_error(call.command, key, args::invalid_type(element, "a string"));
    }
    out.push_back(element.get<std::string>());
  }
  return out;
}

Result<std::vector<uint8_t>> read_byte_list(const ipc::Call& call, std::string_view key,
                                            size_t limit) {
  auto member = args::read_value(call.command, key, call.payload);
  if (!member) return member.error();
  if (!member->is_array()) {
    return args::wrap_arg_error(call.command, key, args::invalid_type(*member, "a sequence"));
  }
  // Checked before reserving, so the size of the allocation is bounded by `limit`. The limit
  // itself is allowed: with 4, four elements pass and five are rejected.
  if (member->size() > limit) {
    return args::wrap_arg_error(call.command, key,
                                "invalid length " + std::to_string(member->size()) +
                                    ", expected at most " + std::to_string(limit) + " bytes");
  }
  std::vector<uint8_t> out;
  out.reserve(member->size());
  for (const auto& element : *member) {
    // The second half also sees unsigned numbers, since is_number_integer() covers both forms; 256
    // fails there as well, and a number beyond the int64_t range reads as negative and fails.
    const bool byte = (element.is_number_unsigned() && element.get<uint64_t>() <= 255) ||
                      (element.is_number_integer() && element.get<int64_t>() >= 0 &&
                       element.get<int64_t>() <= 255);
    if (!byte) {
      // 256 and -1 are integers of the wrong size, so they report a value error; 1.5 or "a"
      // reports a type error.
      return args::wrap_arg_error(call.command, key,
                                  element.is_number_integer() ? args::invalid_value(element, "u8")
                                                              : args::invalid_type(element, "u8"));
    }
    out.push_back(static_cast<uint8_t>(element.get<int64_t>()));
  }
  return out;
}

}  // namespace platform::resources
