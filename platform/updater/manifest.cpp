// Copyright Tolvaro. The update manifest: the JSON document an update server publishes.
#include "platform/updater/manifest.h"

#include "platform/base/args.h"
#include "platform/updater/rfc3339.h"

namespace platform::updater {
namespace {

// Turns a parsed JSON document into an UpdateManifest, then picks the download that suits the
// running platform. read_manifest chooses read_object or read_array by the document's shape, and
// both pass values to read_field, so the two forms share the same rules for each field. The first
// error ends the read and is returned in the Result. select_platform then works on the finished
// manifest, with candidate keys in the order platform_keys gives them.
constexpr std::string_view kManifestRecord = "struct UpdateManifest";
constexpr std::string_view kEntryRecord = "struct PlatformEntry";
constexpr size_t kArrayFields = 6;

Error type_error(const nlohmann::json& found, std::string_view expected) {
  return make_error(args::invalid_type(found, expected));
}

// The loop drops each leading `v`, so `v1.2.0` and `vv1.2.0` both reach semver::parse as `1.2.0`,
// and a lone `v` reaches it as empty text.
Result<semver::Version> read_version(const nlohmann::json& value) {
  if (!value.is_string()) return type_error(value, "a string");
  std::string_view text = value.get_ref<const std::string&>();
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return semver::parse(text);
}

Result<std::optional<std::string>> read_optional_string(const nlohmann::json& value) {
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return type_error(value, "a string");
  return std::optional<std::string>(value.get<std::string>());
}

Result<std::optional<std::string>> read_pub_date(const nlohmann::json& value) {
  auto text = read_optional_string(value);
  // `text` is a Result around an optional: the first test passes on a type error, the second a
  // null. Both must come before the double dereference below. The parsed date serves only as a
  // check and is then dropped.
  if (!text || !*text) return text;
  auto date = rfc3339::parse(**text);
  if (!date) return make_error("invalid value for `pub_date`: " + date.message());
  return text;
}

Result<url::Url> read_url(const nlohmann::json& value) {
  if (!value.is_string()) return type_error(value, "a string");
  return url::parse(value.get_ref<const std::string&>());
}

Result<std::optional<url::Url>> read_optional_url(const nlohmann::json& value) {
  if (value.is_null()) return std::optional<url::Url>();
  auto parsed = read_url(value);
  if (!parsed) return parsed.error();
  return std::optional<url::Url>(std::move(*parsed));
}

Result<PlatformEntry> read_entry(const nlohmann::json& value) {
  if (!value.is_object()) return type_error(value, kEntryRecord);
  std::optional<url::Url> address;
  std::optional<std::string> signature;
  // The members come in ascending key order: "signature" before "url".
  for (const auto& [key, member] : value.items()) {
    if (key == "signature") {
      if (!member.is_string()) return type_error(member, "a string");
      signature = member.get<std::string>();
    } else if (key == "url") {
      auto parsed = read_url(member);
      if (!parsed) return parsed.error();
      address = std::move(*parsed);
    }
  }
  // Tested after the loop, so a malformed member is reported before a missing one. When both are
  // missing, the error names `url`.
  if (!address) return make_error("missing field `url`");
  if (!signature) return make_error("missing field `signature`");
  return PlatformEntry{std::move(*address), std::move(*signature)};
}

// Null gives the same result as an absent field, which lets the top-level `url` and `signature`
// apply. An empty object does not: it gives a present but empty map, so read_manifest accepts it
// and select_platform then finds no entry. One bad entry fails the whole read, even if it is for
// another platform.
Result<std::optional<std::map<std::string, PlatformEntry>>> read_platforms(
    const nlohmann::json& value) {
  using Platforms = std::map<std::string, PlatformEntry>;
  if (value.is_null()) return std::optional<Platforms>();
  if (!value.is_object()) return type_error(value, "a map");
  Platforms out;
  for (const auto& [key, entry] : value.items()) {
    auto read = read_entry(entry);
    if (!read) return read.error();
    out.emplace(key, std::move(*read));
  }
  return std::optional<Platforms>(std::move(out));
}

// Reads one field into `manifest` by its position in the array form (0 to 5), which is also
// the order of the record's fields.
Result<void> read_field(size_t index, const nlohmann::json& value, UpdateManifest& manifest) {
  // Moves the value into its field only on success; on an error the field keeps what it had.
  const auto store = [](auto read, auto& field) -> Result<void> {
    if (!read) return read.error();
    field = std::move(*read);
    return {};
  };
  switch (index) {
    case 0:
      return store(read_version(value), manifest.version);
    case 1:
      return store(read_optional_string(value), manifest.notes);
    case 2:
      return store(read_pub_date(value), manifest.pub_date);
    case 3:
      return store(read_platforms(value), manifest.platforms);
    case 4:
      return store(read_optional_url(value), manifest.url);
    default:
      return store(read_optional_string(value), manifest.signature);
  }
}

// The field index of an object key, or none for a key the manifest does not know.
std::optional<size_t> field_of(const std::string& key) {
  // `name` and `version` share index 0, which is how read_object notices a document that has both.
  // With each set to `1.0.0`, `name` is read first by key order, then `version` finds has_version
  // already true and the duplicate error is returned.
  static const std::map<std::string, size_t, std::less<>> kFields = {
      {"version", 0},   {"name", 0}, {"notes", 1},    {"pub_date", 2},
      {"platforms", 3}, {"url", 4},  {"signature", 5}};
  auto it = kFields.find(key);
  return it == kFields.end() ? std::nullopt : std::optional(it->second);
}

Result<UpdateManifest> read_object(const nlohmann::json& document) {
  UpdateManifest manifest;
  bool has_version = false;
  for (const auto& [key, value] : document.items()) {
    auto field = field_of(key);
    if (!field) continue;
    if (*field == 0) {
      if (has_version) return make_error("duplicate field `version`");
      has_version = true;
    }
    if (auto read = read_field(*field, value, manifest); !read) return read.error();
  }
  if (!has_version) return make_error("missing field `version`");
  return manifest;
}

Result<UpdateManifest> read_array(const nlohmann::json& document) {
  UpdateManifest manifest;
  // The length is checked element by element, so a bad value is reported before a short array:
  // `["1.0.0", 5]` fails on the type of 5, while `["1.0.0"]` fails with length 1. Surplus elements
  // are reported only after the first six have been read. Optional fields still need a null in
  // their place.
  for (size_t i = 0; i < kArrayFields; ++i) {
    if (i >= document.size()) {
      return make_error("invalid length " + std::to_string(i) + ", expected " +
                        std::string(kManifestRecord) + " with 6 elements");
    }
    if (auto read = read_field(i, document[i], manifest); !read) return read.error();
  }
  if (document.size() > kArrayFields) {
    return make_error("invalid length " + std::to_string(document.size()) +
                      ", expected fewer elements in array");
  }
  return manifest;
}

}  // namespace

Result<UpdateManifest> read_manifest(const nlohmann::json& document) {
  Result<UpdateManifest> manifest = document.is_object()  ? read_object(document)
                                    : document.is_array() ? read_array(document)
                                                          : type_error(document, kManifestRecord);
  if (!manifest || manifest->platforms) return manifest;
  if (!manifest->url) return make_error("the `url` field was not set on the updater response");
  if (!manifest->signature) {
    return make_error("the `signature` field was not set on the updater response");
  }
  return manifest;
}

// The order is the priority, since select_platform takes the first key that matches: a `deb` build
// prefers its own entry and falls back to the general one.
std::vector<std::string> platform_keys(std::string_view bundle_type) {
  const std::string base = "linux-x86_64";
  if (bundle_type == "appimage" || bundle_type == "deb" || bundle_type == "rpm") {
    return {base + "-" + std::string(bundle_type), base};
  }
  return {base};
}

Result<PlatformEntry> select_platform(const UpdateManifest& manifest,
                                      const std::vector<std::string>& keys) {
  if (!manifest.platforms) {
    // The top-level download names no platform, so it is returned whatever the keys say, provided
    // there is at least one.
    if (manifest.url && manifest.signature && !keys.empty()) {
      return PlatformEntry{*manifest.url, *manifest.signature};
    }
  } else {
    for (const auto& key : keys) {
      auto it = manifest.platforms->find(key);
      if (it != manifest.platforms->end()) return it->second;
    }
  }
  std::string list;
  for (const auto& key : keys) list += (list.empty() ? "\"" : ", \"") + key + "\"";
  return make_error("None of the fallback platforms `[" + list +
                    "]` were found in the response `platforms` object");
}

}  // namespace platform::updater
