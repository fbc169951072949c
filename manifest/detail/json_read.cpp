// Copyright Tolvaro. Leaf readers of the manifest's data files.
#include "manifest/detail/json_read.h"

#include <cmath>
#include <limits>

#include "platform/base/json.h"

namespace tolvaro::manifest::detail {

// Turns single JSON values into typed manifest values, one read_json overload per target type, and
// reports failure through the returned Status. The path argument is the value's place in the data
// file; at() puts it before the reason, as in "remote.urls: unknown key", and leaves the prefix
// out when the path is empty. The record readers call read_json again for their members with a
// longer path and stop at the first error. On failure the target may be partly filled, so callers
// should use it only after success.
platform::Error at(const std::string& path, std::string_view reason) {
  if (path.empty()) return platform::make_error(std::string(reason));
  return platform::make_error(path + ": " + std::string(reason));
}

platform::Error wrong_type(const std::string& path, const Json& found, std::string_view expected) {
  return at(path, "invalid type: " + platform::json::describe(found) + ", expected " +
                      std::string(expected));
}

// No conversion takes place: 0, 1 and "true" are rejected.
Status read_json(const Json& v, bool& out, const std::string& path) {
  if (!v.is_boolean()) return wrong_type(path, v, "a boolean");
  out = v.get<bool>();
  return {};
}

// is_number also holds for integers, so 800 reads as 800.0.
Status read_json(const Json& v, double& out, const std::string& path) {
  if (!v.is_number()) return wrong_type(path, v, "a number");
  out = v.get<double>();
  return {};
}

namespace {

// The JSON library stores a parsed integer as unsigned unless it has a minus sign, hence two
// branches. A number too large for 64 bits is stored as floating point and so gets the type error,
// as does 1.0.
template <class I>
Status read_integer(const Json& v, I& out, const std::string& path) {
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    // For int32_t the limit is 2147483647, so 3000000000 falls through to the range error below.
    if (n <= static_cast<uint64_t>(std::numeric_limits<I>::max())) {
      out = static_cast<I>(n);
      return {};
    }
  } else if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    // Only the lower bound is tested, which relies on signed values coming from literals with a
    // minus sign. Unsigned targets fail at is_signed, so -1 is out of range for uint32_t.
    if (std::numeric_limits<I>::is_signed && n >= static_cast<int64_t>(std::numeric_limits<I>::min())) {
      out = static_cast<I>(n);
      return {};
    }
  } else {
    return wrong_type(path, v, "an integer");
  }
  return at(path, "integer out of range: " + platform::json::describe(v));
}

// Returns -1 for a character that is not a hex digit; 'b' gives 1 + 10 = 11.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Status read_json(const Json& v, int32_t& out, const std::string& path) {
  return read_integer(v, out, path);
}
Status read_json(const Json& v, uint32_t& out, const std::string& path) {
  return read_integer(v, out, path);
}
Status read_json(const Json& v, uint64_t& out, const std::string& path) {
  return read_integer(v, out, path);
}

Status read_json(const Json& v, std::string& out, const std::string& path) {
  if (!v.is_string()) return wrong_type(path, v, "a string");
  out = v.get<std::string>();
  return {};
}

// Takes the value as it is, null included, and cannot fail, so the path goes unused.
Status read_json(const Json& v, Json& out, const std::string&) {
  out = v;
  return {};
}

Status read_json(const Json& v, platform::url::Url& out, const std::string& path) {
  if (!v.is_string()) return wrong_type(path, v, "a URL string");
  auto parsed = platform::url::parse(v.get<std::string>());
  if (!parsed) return at(path, "not a URL: " + parsed.message());
  out = std::move(parsed).value();
  return {};
}

Status read_json(const Json& v, std::array<uint8_t, 16>& out, const std::string& path) {
  if (!v.is_array() || v.size() != 16) return wrong_type(path, v, "a sequence of 16 bytes");
  for (size_t i = 0; i < 16; ++i) {
    uint32_t byte = 0;
    // Without the 255 test, 256 would be narrowed to 0. The element's own error is replaced by one
    // message for the whole sequence.
    if (auto s = read_integer(v[i], byte, path); !s || byte > 255) {
      return at(path, "expected a sequence of 16 bytes");
    }
    out[i] = static_cast<uint8_t>(byte);
  }
  return {};
}

Status read_json(const Json& v, WindowAddress& out, const std::string& path) {
  if (!v.is_string()) return wrong_type(path, v, "an address string");
  out = classify_window_address(v.get<std::string>());
  return {};
}

// "#rrggbb", "#rrggbbaa" or a sequence of three or four channels.
Status read_json(const Json& v, Color& out, const std::string& path) {
  std::vector<uint8_t> channels;
  // Text of another length, such as "#fff", leaves channels empty and ends in the type error
  // below.
  if (v.is_string()) {
    const auto& text = v.get_ref<const std::string&>();
    if ((text.size() == 7 || text.size() == 9) && text[0] == '#') {
      // Starts after '#' and takes two digits a step: "#ff8000" gives 255, 128, 0. Lengths 7 and 9
      // keep i + 1 inside the text.
      for (size_t i = 1; i < text.size(); i += 2) {
        int hi = hex_digit(text[i]);
        int lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return at(path, "invalid colour " + text);
        channels.push_back(static_cast<uint8_t>(hi * 16 + lo));
      }
    }
  } else if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
    for (const auto& c : v) {
      uint32_t n = 0;
      if (!read_integer(c, n, path) || n > 255) return at(path, "colour channels are 0 to 255");
      channels.push_back(static_cast<uint8_t>(n));
    }
  }
  if (channels.size() != 3 && channels.size() != 4) {
    return wrong_type(path, v, "a colour (\"#rrggbb\", \"#rrggbbaa\" or 3 or 4 channels)");
  }
  // A colour with three channels becomes opaque.
  out = Color{channels[0], channels[1], channels[2],
              channels.size() == 4 ? channels[3] : static_cast<uint8_t>(255)};
  return {};
}

// "direct", or {"isolationDir": "..."}.
Status read_json(const Json& v, IsolationPattern& out, const std::string& path) {
  if (v.is_string() && v.get<std::string>() == "direct") {
    out = IsolationPattern{};
    return {};
  }
  // contains() has to come before v[...], because the const operator[] requires the key to exist.
  // The size test refuses additional keys.
  if (v.is_object() && v.size() == 1 && v.contains("isolationDir") && v["isolationDir"].is_string()) {
    out = IsolationPattern{true, v["isolationDir"].get<std::string>()};
    return {};
  }
  return wrong_type(path, v, "\"direct\" or {\"isolationDir\": ...}");
}

// "service:identifier", or {"identifier": ..., "allow": [...], "deny": [...]}.
Status read_json(const Json& v, PermissionRef& out, const std::string& path) {
  if (v.is_string()) {
    out = PermissionRef{v.get<std::string>(), std::nullopt, std::nullopt};
    return {};
  }
  if (!v.is_object()) return wrong_type(path, v, "a permission reference");
  // Clears values left from an earlier use, so absent keys end up as defaults and the identifier
  // check below also catches a missing key.
  out = PermissionRef{};
  for (const auto& [key, item] : v.items()) {
    Status s;
    if (key == "identifier") {
      s = read_json(item, out.identifier, path + ".identifier");
    } else if (key == "allow") {
      s = read_json(item, out.allow, path + ".allow");
    } else if (key == "deny") {
      s = read_json(item, out.deny, path + ".deny");
    } else {
      return at(path + "." + key, "unknown key");
    }
    if (!s) return s;
  }
  if (out.identifier.empty()) return at(path, "a permission reference needs an \"identifier\"");
  return {};
}

Status read_json(const Json& v, CapabilitySpec& out, const std::string& path) {
  if (!v.is_object()) return wrong_type(path, v, "a capability");
  out = CapabilitySpec{};
  // Avoids a leading dot when the capability is the document root: "windows" for an empty path,
  // "a.windows" for path "a".
  auto sub = [&](const std::string& key) { return path.empty() ? key : path + "." + key; };
  for (const auto& [key, item] : v.items()) {
    Status s;
    if (key == "identifier") {
      s = read_json(item, out.identifier, sub(key));
    } else if (key == "description") {
      s = read_json(item, out.description, sub(key));
    } else if (key == "local") {
      s = read_json(item, out.local, sub(key));
    } else if (key == "remote") {
      // "urls" must be the only key; its list is stored directly in remote_urls.
      if (!item.is_object() || item.size() != 1 || !item.contains("urls")) {
        return wrong_type(sub(key), item, "{\"urls\": [...]}");
      }
      s = read_json(item["urls"], out.remote_urls, sub(key) + ".urls");
    } else if (key == "windows") {
      s = read_json(item, out.windows, sub(key));
    } else if (key == "webviews") {
      s = read_json(item, out.webviews, sub(key));
    } else if (key == "permissions") {
      s = read_json(item, out.permissions, sub(key));
    } else if (key == "appCommands") {
      s = read_json(item, out.app_commands, sub(key));
    } else if (key == "platforms") {
      s = read_json(item, out.platforms, sub(key));
    } else {
      return at(sub(key), "unknown key");
    }
    if (!s) return s;
  }
  // Catches a missing identifier as well as an empty one, since out was reset above.
  if (out.identifier.empty()) return at(path, "a capability needs an \"identifier\"");
  return {};
}

}  // namespace tolvaro::manifest::detail
