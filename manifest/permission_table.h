// Copyright Tolvaro. The permission table and the access decision for page calls.
//
// The table is built once from the resolved grants and never changes. A decision only looks
// keys up (byte comparison) and matches patterns that were compiled when the table was built.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/resolver.h"
#include "platform/access/authority.h"
#include "platform/base/glob.h"
#include "platform/base/result.h"
#include "platform/base/url.h"
#include "platform/base/urlpattern.h"

namespace tolvaro::manifest {

using ScopeItem = nlohmann::json;

// A wildcard pattern over window and web view labels.
class LabelPattern {
 public:
  static platform::Result<LabelPattern> compile(std::string_view text);
  bool matches(std::string_view label) const { return compiled_.matches(label); }
  const std::string& text() const { return compiled_.text(); }
  bool operator==(const LabelPattern& other) const { return text() == other.text(); }

 private:
  explicit LabelPattern(platform::glob::Pattern compiled) : compiled_(std::move(compiled)) {}
  platform::glob::Pattern compiled_;
};

// A URL pattern over page addresses: its text and its compiled form, shared between the grants
// that use the same text.
class RemotePattern {
 public:
  // Splits the text by the URL Pattern standard's constructor-string rules, widens an absent or
  // empty search and hash and an absent, empty or "/" pathname to "*", and compiles it
  // case-sensitively.
  static platform::Result<RemotePattern> compile(std::string_view text);
  bool matches(const platform::url::Url& address) const;
  const std::string& text() const { return text_; }
  const platform::urlpattern::Pattern& compiled() const { return *compiled_; }
  // Whether matching compares every component as text, without running an expression.
  bool has_literal_shortcut() const { return compiled_->compares_text_only(); }
  bool operator==(const RemotePattern& other) const { return text_ == other.text_; }

 private:
  RemotePattern(std::string text, std::shared_ptr<const platform::urlpattern::Pattern> compiled);
  std::string text_;
  std::shared_ptr<const platform::urlpattern::Pattern> compiled_;
};

// The origin a calling page must come from: the local origin, or an address matching a pattern.
struct OriginContext {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::optional<RemotePattern> remote;  // Remote only
  bool operator==(const OriginContext&) const = default;
};

struct CommandGrant {
  OriginContext origin;
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;
  std::optional<ScopeId> scope;
  bool operator==(const CommandGrant&) const = default;
};

using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct PermissionTable {
  GrantMap grants_by_command;
  GrantMap denials_by_command;
  std::map<ScopeId, ScopeValues> scopes_by_id;
  std::map<std::string, ScopeValues, std::less<>> scopes_by_service;
  bool checks_own_commands = false;
  bool operator==(const PermissionTable&) const = default;
};

// What makes a caller local besides the local origin's scheme with the host localhost.
struct LocalOriginRules {
  std::string scheme;                           // the local origin's scheme
  std::optional<platform::url::Url> front_end;  // a front-end web address, when configured
  std::vector<std::string> service_schemes;     // schemes services serve their own pages on
  bool operator==(const LocalOriginRules&) const = default;
};

struct CallerOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Remote;
  const platform::url::Url* address = nullptr;  // the page's full address, borrowed for the call
};

// The admitting grants of a call: pointers into the table, which outlives every call.
using GrantList = std::vector<const CommandGrant*>;

// Builds the table from the resolved grants, compiling each distinct pattern text once. A text
// that does not compile throws ManifestPanic.
PermissionTable build_permission_table(const ResolvedTable& resolved, bool checks_own_commands);

CallerOrigin classify_caller(const LocalOriginRules& rules, const platform::url::Url& page);

// Every grant of the key that admits the caller, in table order, repeats included; none when the
// call is refused.
std::optional<GrantList> find_grants(const PermissionTable& table, std::string_view key,
                                     std::string_view window_label, std::string_view webview_label,
                                     const CallerOrigin& caller);

// Admitted with the grants (none for a call that is not subject to the decision), or refused
// with "Command {key} not allowed by ACL".
platform::Result<std::optional<GrantList>> check_call(
    const PermissionTable& table, const LocalOriginRules& rules, std::string_view key,
    std::string_view window_label, std::string_view webview_label, const platform::url::Url& page);

// Whether the decision covers the key: "plugin:" keys except the channel's fetch command, and bare
// keys when the table checks the program's own commands.
bool is_subject(const PermissionTable& table, std::string_view key);

std::string not_allowed_text(std::string_view key);

}  // namespace tolvaro::manifest
