// Copyright Tolvaro. The deep-link service's settings.
#include "platform/deeplink/settings.h"

#include <algorithm>

#include "platform/base/json.h"

namespace platform::deeplink {
namespace {

// Turns the service's JSON settings into typed protocols and answers questions about their
// schemes. read_settings drives the reading: it hands a non-null `desktop` to read_desktop, which
// tries read_protocol on the whole value and then on the items of an array. read_protocol in turn
// passes its fields to read_strings and read_text. Errors travel back up as results, with text
// about what was found or expected.
Error invalid_type(const nlohmann::json& found, std::string_view expected) {
  return make_error("invalid type: " + json::describe(found) + ", expected " +
                    std::string(expected));
}

Result<std::vector<std::string>> read_strings(const nlohmann::json& value, std::string_view key) {
  if (!value.is_array()) return make_error("`" + std::string(key) + "`: " +
                                           invalid_type(value, "a sequence of strings").message);
  std::vector<std::string> out;
  for (const auto& item : value) {
    if (!item.is_string()) {
      return make_error("`" + std::string(key) + "`: " + invalid_type(item, "a string").message);
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

// JSON null counts as an absent value and gives an empty optional, so only a value that is neither
// null nor a string is an error.
Result<std::optional<std::string>> read_text(const nlohmann::json& value, std::string_view key) {
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) {
    return make_error("`" + std::string(key) + "`: " + invalid_type(value, "a string").message);
  }
  return std::optional<std::string>(value.get<std::string>());
}

Result<Protocol> read_protocol(const nlohmann::json& value) {
  if (!value.is_object()) return invalid_type(value, "a protocol object");
  Protocol protocol;
  for (const auto& [key, item] : value.items()) {
    if (key == "schemes" || key == "domains") {
      auto list = read_strings(item, key);
      if (!list) return list.error();
      (key == "schemes" ? protocol.schemes : protocol.domains) = std::move(list).value();
    } else if (key == "name" || key == "role") {
      auto text = read_text(item, key);
      if (!text) return text.error();
      (key == "name" ? protocol.name : protocol.role) = std::move(text).value();
    } else {
      // A misspelt key such as "scheme" fails here instead of being dropped, which would leave the
      // protocol without its schemes.
      return make_error("unknown field `" + key +
                        "`, expected one of `schemes`, `domains`, `name`, `role`");
    }
  }
  return protocol;
}

// One protocol object, or else an array of them.
Result<std::vector<Protocol>> read_desktop(const nlohmann::json& value) {
  auto one = read_protocol(value);
  if (one) return std::vector<Protocol>{std::move(one).value()};
  if (value.is_array()) {
    std::vector<Protocol> all;
    bool ok = true;
    for (const auto& item : value) {
      auto protocol = read_protocol(item);
      if (!protocol) {
        ok = false;
        // The item's error replaces the one from the first attempt, which would only say that an
        // array is not a protocol object. The final message then quotes the item that failed.
        one = protocol.error();
        break;
      }
      all.push_back(std::move(protocol).value());
    }
    // An empty array gets here with `ok` still true and gives an empty list, not an error.
    if (ok) return all;
  }
  return make_error("`desktop` is neither a protocol object nor an array of protocol objects (" +
                    one.message() + ")");
}

}  // namespace

std::vector<std::string> DeepLinkSettings::schemes() const {
  std::vector<std::string> out;
  for (const auto& protocol : desktop) {
    // Duplicates stay: protocols with [a, b] and [b] give a, b, b.
    out.insert(out.end(), protocol.schemes.begin(), protocol.schemes.end());
  }
  return out;
}

bool DeepLinkSettings::belongs(const url::Url& url) const {
  return std::any_of(desktop.begin(), desktop.end(), [&](const Protocol& p) {
    return std::find(p.schemes.begin(), p.schemes.end(), url.scheme) != p.schemes.end();
  });
}

Result<DeepLinkSettings> read_settings(const nlohmann::json& value) {
  DeepLinkSettings settings;
  if (value.is_null()) return settings;
  if (!value.is_object()) return invalid_type(value, "a map");
  // A null `desktop` is treated like a missing one: the list stays empty, and belongs is then
  // false for any URL.
  if (auto it = value.find("desktop"); it != value.end() && !it->is_null()) {
    auto desktop = read_desktop(*it);
    if (!desktop) return desktop.error();
    settings.desktop = std::move(desktop).value();
  }
  if (auto it = value.find("mobile"); it != value.end() && !it->is_null()) {
    if (!it->is_array()) return make_error("`mobile`: " + invalid_type(*it, "a sequence").message);
    // Only the outer array is checked; its items are stored as they came.
    settings.mobile = *it;
  }
  return settings;
}

}  // namespace platform::deeplink
