// Copyright Tolvaro. Reading the manifest's records from the JSON of its data files (build time).
//
// Strict: a key the record does not know, or a value of the wrong type, is an error that names the
// key path ("windows[0].width: invalid type: ..."). Keys left out keep the record's defaults.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "manifest/capability.h"
#include "manifest/detail/fields.h"
#include "platform/base/result.h"
#include "platform/base/url.h"

namespace tolvaro::manifest::detail {

using Json = nlohmann::json;
using Status = platform::Result<void>;

// Maps JSON values onto C++ types by overload: containers, choices, enums and records are handled
// by templates that call read_json again on their parts, down to the leaf readers. Each step
// extends the key path it was given, so an error raised deep inside already names the full route
// and is passed up unchanged. The first failure ends the read, and what was stored in the output
// by then stays there, so a caller should drop the output when the status is a failure.
platform::Error at(const std::string& path, std::string_view reason);
platform::Error wrong_type(const std::string& path, const Json& found, std::string_view expected);

// The leaves and the records with a form of their own.
Status read_json(const Json& v, bool& out, const std::string& path);
Status read_json(const Json& v, double& out, const std::string& path);
Status read_json(const Json& v, int32_t& out, const std::string& path);
Status read_json(const Json& v, uint32_t& out, const std::string& path);
Status read_json(const Json& v, uint64_t& out, const std::string& path);
Status read_json(const Json& v, std::string& out, const std::string& path);
Status read_json(const Json& v, Json& out, const std::string& path);
Status read_json(const Json& v, platform::url::Url& out, const std::string& path);
Status read_json(const Json& v, std::array<uint8_t, 16>& out, const std::string& path);
Status read_json(const Json& v, WindowAddress& out, const std::string& path);
Status read_json(const Json& v, Color& out, const std::string& path);
Status read_json(const Json& v, IsolationPattern& out, const std::string& path);
Status read_json(const Json& v, PermissionRef& out, const std::string& path);
Status read_json(const Json& v, CapabilitySpec& out, const std::string& path);

// The templates are declared ahead of their bodies because they call each other, as for a vector
// of optional maps. A call on standard types finds only the overloads declared before it, so a new
// reader belongs in this block too.
template <class T>
Status read_json(const Json& v, std::optional<T>& out, const std::string& path);
template <class T>
Status read_json(const Json& v, std::vector<T>& out, const std::string& path);
template <class T>
Status read_json(const Json& v, std::map<std::string, T>& out, const std::string& path);
template <class... T>
Status read_json(const Json& v, std::variant<T...>& out, const std::string& path);
// The constraint limits this catch-all to types with a field list or a name list. For a type that
// also has a plain overload above, the plain one wins.
template <class T>
  requires HasFields<T> || HasEnumNames<T>
Status read_json(const Json& v, T& out, const std::string& path);

template <class T>
Status read_json(const Json& v, std::optional<T>& out, const std::string& path) {
  // An explicit null clears the value, even one that came from the record's defaults; a key left
  // out keeps it.
  if (v.is_null()) {
    out.reset();
    return {};
  }
  // Reading goes into a temporary, so out keeps its old value when the read fails.
  T value{};
  if (auto s = read_json(v, value, path); !s) return s;
  out = std::move(value);
  return {};
}

template <class T>
Status read_json(const Json& v, std::vector<T>& out, const std::string& path) {
  if (!v.is_array()) return wrong_type(path, v, "a sequence");
  // Clearing first makes the file's list replace a default list instead of adding to it.
  out.clear();
  for (size_t i = 0; i < v.size(); ++i) {
    T value{};
    if (auto s = read_json(v[i], value, path + "[" + std::to_string(i) + "]"); !s) return s;
    out.push_back(std::move(value));
  }
  return {};
}

template <class T>
Status read_json(const Json& v, std::map<std::string, T>& out, const std::string& path) {
  if (!v.is_object()) return wrong_type(path, v, "a map");
  out.clear();
  for (const auto& [key, item] : v.items()) {
    T value{};
    if (auto s = read_json(item, value, path + "." + key); !s) return s;
    // A JSON object holds each key once, so this insert always finds its key free.
    out.emplace(key, std::move(value));
  }
  return {};
}

// An untagged choice: the first alternative that reads wins.
template <class... T>
Status read_json(const Json& v, std::variant<T...>& out, const std::string& path) {
  bool done = false;
  // The null pointer argument only carries the alternative's type and is not dereferenced. Errors
  // of failed attempts are dropped, so a mismatch gives just the general message below. When two
  // alternatives could both read a value, their order in the variant decides, so the narrower one
  // belongs first.
  auto attempt = [&]<class A>(A*) {
    if (done) return;
    A value{};
    if (read_json(v, value, path)) {
      out = std::move(value);
      done = true;
    }
  };
  (attempt(static_cast<T*>(nullptr)), ...);
  if (!done) return at(path, "data matches none of the forms this setting takes");
  return {};
}

template <class T>
  requires HasFields<T> || HasEnumNames<T>
Status read_json(const Json& v, T& out, const std::string& path) {
  if constexpr (HasEnumNames<T>) {
    if (v.is_string()) {
      const auto& text = v.get_ref<const std::string&>();
      for (size_t i = 0; i < EnumNames<T>::list.size(); ++i) {
        if (text == EnumNames<T>::list[i].first) {
          // The position in the list is the enum's value: a match on the second name gives
          // static_cast<T>(1). The list must follow the enumerators in order, from 0 and without
          // gaps.
          out = static_cast<T>(i);
          return {};
        }
      }
    }
    // Reached both by non-strings and by strings that match no name. The name's data must end in a
    // null character, because it is appended as a C string.
    return wrong_type(path, v, std::string("one of the names of ") + EnumNames<T>::name.data());
  } else {
    if (!v.is_object()) return wrong_type(path, v, "a map");
    // The loop runs over the keys of the JSON, not over the fields. That is how unknown keys are
    // noticed and why fields without a key are left as they were.
    for (const auto& [key, item] : v.items()) {
      bool known = false;
      Status status;
      std::apply(
          [&](const auto&... field) {
            auto one = [&](const auto& f) {
              if (known || f.key != key) return;
              known = true;
              // At the root the path is empty and the key stands alone, giving "windows"; below it
              // a dot joins them, so "windows[0]" and "width" give "windows[0].width".
              status = read_json(item, out.*(f.ptr), path.empty() ? key : path + "." + key);
            };
            (one(field), ...);
          },
          Fields<T>::list);
      // This test comes before the status test because status still reads as success when no field
      // matched.
      if (!known) return at(path.empty() ? key : path + "." + key, "unknown key");
      if (!status) return status;
    }
    return {};
  }
}

}  // namespace tolvaro::manifest::detail
