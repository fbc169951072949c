// Copyright Tolvaro. Argument readers that the page objects' commands share, beside those of
// platform/base/args.h and with the same texts ("invalid args `{key}` for command `{cmd}`: ...").
// An optional member that is absent or null reads as nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipc/call.h"
#include "platform/resources/table.h"

namespace platform::resources {

// The member `key` of the call's arguments; null when absent or null. Raw bytes are an error.
Result<const nlohmann::json*> optional_member(const ipc::Call& call, std::string_view key);

Result<std::optional<std::string>> read_optional_string(const ipc::Call& call,
                                                        std::string_view key);
Result<std::optional<bool>> read_optional_bool(const ipc::Call& call, std::string_view key);
Result<std::optional<uint32_t>> read_optional_u32(const ipc::Call& call, std::string_view key);
// A JSON array of strings.
Result<std::vector<std::string>> read_string_list(const ipc::Call& call, std::string_view key);
// A JSON array of integers from 0 to 255, at most `limit` of them.
Result<std::vector<uint8_t>> read_byte_list(const ipc::Call& call, std::string_view key,
                                            size_t limit);
// A value of `type` at `key`, as an element of a record: a reason for wrap_arg_error().
std::optional<std::string> u32_reason(const nlohmann::json& value);

// Answers the call with `result`'s value, or rejects it with the error text.
template <class T>
void answer(ipc::Call& call, const Result<T>& result) {
  if (!result) return call.reply.reject(result.message());
  call.reply.resolve(nlohmann::json(*result));
}
inline void answer(ipc::Call& call, const Result<void>& result) {
  if (!result) return call.reply.reject(result.message());
  call.reply.resolve(nullptr);
}

}  // namespace platform::resources
