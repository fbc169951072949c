// Copyright Tolvaro. The URL opener's scope: which addresses a page may have opened.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/access/authority.h"
#include "platform/base/glob.h"
#include "platform/base/result.h"

namespace platform::opener {

// One entry of the opener's scope, read from a map item: {"url": pattern, "app": ...} is an
// address entry; {"path": ..., "app": ...} is a path entry, which never matches an address.
struct ScopeEntry {
  enum class Kind { Url, Path };
  // Which program a call may name: none at all, any, never, or exactly one.
  enum class App { Unnamed, Any, Never, Named };

  Kind kind = Kind::Url;
  std::optional<glob::Pattern> url;  // Url: wildcard over the whole address, case-sensitive
  std::string path;                  // Path
  App app = App::Unnamed;
  std::string app_name;  // Named

  static Result<ScopeEntry> read(const nlohmann::json& item);
  bool matches(std::string_view address, std::optional<std::string_view> with) const;
};

using Scope = access::ScopeEntries<ScopeEntry>;

// "Not allowed to open url {address}", with " with {program}" when the call named one.
std::string not_allowed_text(std::string_view address, std::optional<std::string_view> with);

// Deny entries of the command scope and then the global scope refuse first; otherwise an allow
// entry (command scope first) must match. Refusals carry not_allowed_text.
Result<void> check_open_url(const Scope& command_scope, const Scope& global_scope,
                            std::string_view address, std::optional<std::string_view> with);

}  // namespace platform::opener
