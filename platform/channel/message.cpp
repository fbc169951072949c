// Copyright Tolvaro. Reading the text of one page call.
#include "platform/channel/message.h"

#include <array>

#include "platform/base/json.h"

namespace platform::channel {
namespace {

// The call id is the page side's counter; more than 15 digits would leave the integers that a
// script number holds exactly.
constexpr size_t kMaxIdDigits = 15;

Error malformed(std::string_view why) {
  return make_error("the command channel could not read the call: " + std::string(why));
}

// Takes the text before the next "\n" off the front of `rest`; nothing when there is no "\n".
std::optional<std::string_view> take_field(std::string_view& rest) {
  size_t end = rest.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return field;
}

// The bridge's document ids are 32 lower-case hex digits; up to 64 are read.
bool is_document_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The bridge's list of the parts that were not well-formed; false for any other text.
bool read_ill_formed(std::string_view field, CallMessage& call) {
  if (field.empty()) return true;
  if (field == "payload" || field == "payload,key") call.payload_ill_formed = true;
  if (field == "key" || field == "payload,key") call.key_ill_formed = true;
  return call.payload_ill_formed || call.key_ill_formed;
}

bool is_call_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdDigits) return false;
  for (char c : id) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The value of a base64 digit, or -1.
constexpr std::array<int8_t, 256> base64_values() {
  std::array<int8_t, 256> values{};
  for (auto& v : values) v = -1;
  constexpr std::string_view digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < digits.size(); ++i) values[uint8_t(digits[i])] = int8_t(i);
  return values;
}

Error not_base64(std::string_view key) {
  return make_error("the raw-bytes arguments of " + std::string(key) + " are not valid base64");
}

// The JSON error's text up to its reason.
std::string not_json(std::string_view key) {
  return "the arguments of " + std::string(key) + " are not valid JSON: ";
}

// The number of bytes that base64 text of `length` characters could hold at most.
size_t decoded_size_bound(size_t length) {
  return length / 4 * 3;
}

}  // namespace

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::optional<Result<CallMessage>> read_call_message(std::string_view text,
                                                     std::string_view launch_key) {
  std::string_view rest = text;
  auto key = take_field(rest);
  if (!key || launch_key.empty() || !same_key(*key, launch_key)) return std::nullopt;
  CallMessage call;
  auto document = take_field(rest);
  auto ill_formed = document ? take_field(rest) : std::nullopt;
  auto address = ill_formed ? take_field(rest) : std::nullopt;
  auto id = address ? take_field(rest) : std::nullopt;
  auto kind = id ? take_field(rest) : std::nullopt;
  auto payload = kind ? take_field(rest) : std::nullopt;
  if (!payload) return Result<CallMessage>(malformed("it ends before its command key"));
  if (!is_document_id(*document)) {
    return Result<CallMessage>(malformed("its document id is not 1 to 64 hex digits"));
  }
  if (!read_ill_formed(*ill_formed, call)) {
    return Result<CallMessage>(
        malformed("its list of ill-formed parts is not one the bridge makes"));
  }
  if (!is_call_id(*id)) {
    return Result<CallMessage>(malformed("its call id is not a number of 1 to 15 digits"));
  }
  if (*kind != "json" && *kind != "bytes") {
    return Result<CallMessage>(malformed("its payload kind is neither json nor bytes"));
  }
  call.document = *document;
  call.address = *address;
  call.id = *id;
  call.bytes = *kind == "bytes";
  call.payload = *payload;
  call.key = rest;
  return Result<CallMessage>(call);
}

std::optional<std::vector<uint8_t>> decode_base64(std::string_view text) {
  static constexpr auto values = base64_values();
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  if (!text.empty() && text.back() == '=')
    padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<uint8_t> out;
  out.reserve(decoded_size_bound(text.size()));
  uint32_t bits = 0;
  size_t count = 0;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    int v = values[uint8_t(text[i])];
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | uint32_t(v);
    if (++count == 4) {
      out.push_back(uint8_t(bits >> 16));
      out.push_back(uint8_t(bits >> 8));
      out.push_back(uint8_t(bits));
      bits = 0;
      count = 0;
    }
  }
  // What is left before the padding: two digits for one byte, three for two.
  if (padding == 2) {
    if (count != 2 || (bits & 0xF) != 0) return std::nullopt;
    out.push_back(uint8_t(bits >> 4));
  } else if (padding == 1) {
    if (count != 3 || (bits & 0x3) != 0) return std::nullopt;
    out.push_back(uint8_t(bits >> 10));
    out.push_back(uint8_t(bits >> 2));
  }
  return out;
}

Result<args::Payload> read_payload(const CallMessage& message, size_t limit) {
  // A payload that was not well-formed UTF-16 is refused whole: what reached the channel is not
  // what the page sent.
  if (message.payload_ill_formed) {
    if (message.bytes) return not_base64(message.key);
    return make_error(not_json(message.key) +
                      "lone surrogate in the text (not well-formed UTF-16)");
  }
  if (message.bytes) {
    if (decoded_size_bound(message.payload.size()) > limit + 2) {
      return make_error(std::string(kTooLargeText));
    }
    auto bytes = decode_base64(message.payload);
    if (!bytes) {
      return not_base64(message.key);
    }
    if (bytes->size() > limit) return make_error(std::string(kTooLargeText));
    return args::Payload::bytes(std::move(*bytes));
  }
  if (message.payload.size() > limit) return make_error(std::string(kTooLargeText));
  if (message.payload.empty()) return args::Payload::json(nullptr);
  auto parsed = json::parse(message.payload);
  if (!parsed) {
    return make_error(not_json(message.key) + parsed.message());
  }
  return args::Payload::json(std::move(parsed).value());
}

}  // namespace platform::channel
