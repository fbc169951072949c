// Copyright Tolvaro. The URL opener's scope.
#include "platform/opener/scope.h"

#include <algorithm>

#include "platform/base/json.h"

namespace platform::opener {
namespace {

Error unreadable(std::string_view reason) {
  return make_error("invalid opener scope entry: " + std::string(reason));
}

// An explicit null gives the same result as leaving `app` out, since Unnamed is also the default
// of ScopeEntry. The name is stored only for a string; the entry is left untouched on an error.
Result<void> read_app(const nlohmann::json& value, ScopeEntry& entry) {
  if (value.is_null()) {
    entry.app = ScopeEntry::App::Unnamed;
  } else if (value.is_boolean()) {
    entry.app = value.get<bool>() ? ScopeEntry::App::Any : ScopeEntry::App::Never;
  } else if (value.is_string()) {
    entry.app = ScopeEntry::App::Named;
    entry.app_name = value.get<std::string>();
  } else {
    return unreadable("`app` must be null, a boolean or a string, not " + json::describe(value));
  }
  return {};
}

}  // namespace

// The presence of `url` decides the kind. An item with both `url` and `path` is therefore read as
// an address entry and refused by the loop below, where `path` is an unknown key.
Result<ScopeEntry> ScopeEntry::read(const nlohmann::json& item) {
  if (!item.is_object()) return unreadable("expected a map, found " + json::describe(item));
  ScopeEntry entry;
  if (!item.contains("url")) {
    // A path entry names its program the way an address entry does; it never matches an
    // address, whatever the program.
    auto path = item.find("path");
    auto app = item.find("app");
    // The size test catches stray keys without a loop: a `path` alone must make 1 member, and
    // `path` with `app` 2. A map of `path`, `app` and one more key has 3 and is refused.
    if (path == item.end() || !path->is_string() || item.size() != (app == item.end() ? 1u : 2u)) {
      return unreadable("expected a map with a `url` or a `path`, and an optional `app`");
    }
    if (app != item.end()) {
      if (auto s = read_app(*app, entry); !s) return s.error();
    }
    entry.kind = Kind::Path;
    entry.path = path->get<std::string>();
    return entry;
  }
  for (const auto& [key, value] : item.items()) {
    if (key == "url") {
      if (!value.is_string()) return unreadable("`url` must be a string");
      // Compiled once here, so a bad pattern fails while the scope is read and matches() only has
      // to run it.
      auto pattern = glob::Pattern::compile(value.get<std::string>());
      if (!pattern) return unreadable("`url`: " + pattern.message());
      entry.url = std::move(pattern).value();
    } else if (key == "app") {
      if (auto s = read_app(value, entry); !s) return s.error();
    } else {
      return unreadable("unknown key `" + key + "`");
    }
  }
  return entry;
}

// Both the address and the program must fit. The test of `url` covers a default-built entry, whose
// kind is Url although it holds no pattern.
bool ScopeEntry::matches(std::string_view address, std::optional<std::string_view> with) const {
  if (kind != Kind::Url || !url || !url->matches(address)) return false;
  switch (app) {
    case App::Unnamed:
      // An empty program name still counts as named: only a missing `with` passes here.
      return !with.has_value();
    case App::Any:
      return true;
    case App::Never:
      return false;
    case App::Named:
      // Compared byte for byte, with no PATH lookup: an entry for "firefox" doesn't match a call
      // that names "/usr/bin/firefox".
      return with.has_value() && *with == app_name;
  }
  return false;
}

std::string not_allowed_text(std::string_view address, std::optional<std::string_view> with) {
  std::string text = "Not allowed to open url " + std::string(address);
  if (with) text += " with " + std::string(*with);
  return text;
}

Result<void> check_open_url(const Scope& command_scope, const Scope& global_scope,
                            std::string_view address, std::optional<std::string_view> with) {
  // Gives false for an empty list, so scopes without entries refuse every address. Deny and allow
  // entries go through the same matches(), program included.
  auto any_match = [&](const std::vector<ScopeEntry>& entries) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const ScopeEntry& e) { return e.matches(address, with); });
  };
  bool refused = any_match(command_scope.deny) || any_match(global_scope.deny);
  bool allowed = any_match(command_scope.allow) || any_match(global_scope.allow);
  // One match in a deny list outweighs any number of allow matches, and both cases give the same
  // text, so the caller can't tell which one refused.
  if (refused || !allowed) return make_error(not_allowed_text(address, with));
  return {};
}

}  // namespace platform::opener
