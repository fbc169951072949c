// Copyright Tolvaro. The permission table and the access decision for page calls.
#include "manifest/permission_table.h"

#include <algorithm>
#include <array>

#include "manifest/panic.h"

namespace tolvaro::manifest {

using platform::url::Url;

// Builds the permission table from resolved data and decides whether a page's call may run.
// build_permission_table compiles each context's patterns into prototype grants and copies them
// under the command keys that refer to them. For a call, check_call classifies the page as local
// or remote, find_grants applies denials before grants, and is_subject settles whether finding
// none is an error. A pattern text that does not compile stops the build with ManifestPanic,
// whereas a refused call is an ordinary error result.
platform::Result<LabelPattern> LabelPattern::compile(std::string_view text) {
  auto compiled = platform::glob::Pattern::compile(text);
  if (!compiled) return compiled.error();
  return LabelPattern(std::move(compiled).value());
}

// ---- Remote patterns -------------------------------------------------------------------------

RemotePattern::RemotePattern(std::string text,
                             std::shared_ptr<const platform::urlpattern::Pattern> compiled)
    : text_(std::move(text)), compiled_(std::move(compiled)) {}

platform::Result<RemotePattern> RemotePattern::compile(std::string_view text) {
  auto init = platform::urlpattern::parse_constructor_string(text);
  if (!init) return init.error();
  auto& parts = init.value();
  // Parts the text leaves open are widened before compiling. A pattern with path "/" therefore
  // also admits "/settings?tab=1#top", while one with path "/docs" admits "/docs?x=1" but not
  // "/docs/a". text_ keeps the text as it was written, without the widening.
  if (!parts.search || parts.search->empty()) parts.search = "*";
  if (!parts.hash || parts.hash->empty()) parts.hash = "*";
  if (!parts.pathname || parts.pathname->empty() || *parts.pathname == "/") parts.pathname = "*";
  auto compiled = platform::urlpattern::Pattern::compile(parts, {.ignore_case = false});
  if (!compiled) return compiled.error();
  return RemotePattern(std::string(text), std::make_shared<const platform::urlpattern::Pattern>(
                                              std::move(compiled).value()));
}

// The engine's test of a parsed URL compares text for the components of the common shapes and
// runs the expression for the others; its text comparisons follow the pattern's parts, so they
// decide exactly as the expressions would.
bool RemotePattern::matches(const Url& address) const {
  return compiled_->test(address);
}

// ---- Building --------------------------------------------------------------------------------

namespace {

// Compiles each distinct pattern text once; grants that use the same text share the result.
class PatternCache {
 public:
  // The returned reference stays valid while later texts are added, because map nodes do not move.
  // Copies of a RemotePattern share its compiled object, which MatchMemo relies on to recognise
  // equal patterns.
  const RemotePattern& remote(const std::string& text) {
    auto it = remote_.find(text);
    if (it == remote_.end()) {
      auto compiled = RemotePattern::compile(text);
      if (!compiled) fixed_parse_failed("remote URL pattern \"" + text + "\"", compiled.error());
      it = remote_.emplace(text, std::move(compiled).value()).first;
    }
    return it->second;
  }
  const LabelPattern& label(const std::string& text) {
    auto it = label_.find(text);
    if (it == label_.end()) {
      auto compiled = LabelPattern::compile(text);
      if (!compiled) fixed_parse_failed("label pattern \"" + text + "\"", compiled.error());
      it = label_.emplace(text, std::move(compiled).value()).first;
    }
    return it->second;
  }

 private:
  std::map<std::string, RemotePattern> remote_;
  std::map<std::string, LabelPattern> label_;
};

// The grants one group of a context adds: one per origin, the local origin first.
std::vector<CommandGrant> context_grants(const GrantContext& context, PatternCache& cache) {
  // Every grant of the context starts as a copy of base and so carries all its label patterns. A
  // local context with two remote URLs gives three grants; one that is neither local nor has
  // remote URLs gives none.
  CommandGrant base;
  for (const auto& w : context.windows) base.window_patterns.push_back(cache.label(w));
  for (const auto& w : context.webviews) base.webview_patterns.push_back(cache.label(w));
  std::vector<CommandGrant> grants;
  if (context.local) grants.push_back(base);
  for (const auto& text : context.remote_urls) {
    CommandGrant grant = base;
    grant.origin = OriginContext{OriginContext::Kind::Remote, cache.remote(text)};
    grants.push_back(std::move(grant));
  }
  return grants;
}

// Each reference expands to all prototypes of its context: references to contexts with 3 and 1
// prototypes give a list of 4. The scope is set on the copy, not the prototype, because another
// reference may use the same context with a different scope. An index past the last context throws
// std::out_of_range.
GrantMap build_grants(const std::map<std::string, std::vector<GroupRef>>& groups,
                      const std::vector<std::vector<CommandGrant>>& prototypes) {
  GrantMap out;
  for (const auto& [key, refs] : groups) {
    std::vector<CommandGrant> list;
    size_t size = 0;
    for (const auto& ref : refs) size += prototypes.at(ref.context).size();
    list.reserve(size);
    for (const auto& ref : refs) {
      for (const auto& grant : prototypes.at(ref.context)) {
        list.push_back(grant);
        list.back().scope = ref.scope;
      }
    }
    out.emplace(key, std::move(list));
  }
  return out;
}

}  // namespace

PermissionTable build_permission_table(const ResolvedTable& resolved, bool checks_own_commands) {
  PatternCache cache;
  // Prototypes keep the order of resolved.contexts, since a GroupRef names its context by index.
  std::vector<std::vector<CommandGrant>> prototypes;
  prototypes.reserve(resolved.contexts.size());
  for (const auto& context : resolved.contexts)
    prototypes.push_back(context_grants(context, cache));
  PermissionTable table;
  table.grants_by_command = build_grants(resolved.grants, prototypes);
  table.denials_by_command = build_grants(resolved.denials, prototypes);
  table.scopes_by_id = resolved.scopes_by_id;
  table.scopes_by_service.insert(resolved.scopes_by_service.begin(),
                                 resolved.scopes_by_service.end());
  table.checks_own_commands = checks_own_commands;
  return table;
}

// ---- The decision ----------------------------------------------------------------------------

CallerOrigin classify_caller(const LocalOriginRules& rules, const Url& page) {
  // A custom scheme's host is opaque by the URL Standard; "localhost" is the same text either way.
  if (page.scheme == rules.scheme && page.host && page.host->text == "localhost" &&
      (page.host->kind == platform::url::HostKind::Domain ||
       page.host->kind == platform::url::HostKind::Opaque)) {
    return {CallerOrigin::Kind::Local, nullptr};
  }
  // Scheme, host and port must all agree with the front end's address; the path plays no part.
  if (rules.front_end && page.scheme == rules.front_end->scheme &&
      page.host == rules.front_end->host && page.port == rules.front_end->port) {
    return {CallerOrigin::Kind::Local, nullptr};
  }
  // For these schemes the scheme alone decides, whatever the host.
  if (std::find(rules.service_schemes.begin(), rules.service_schemes.end(), page.scheme) !=
      rules.service_schemes.end()) {
    return {CallerOrigin::Kind::Local, nullptr};
  }
  // The result points at the page, so the page must outlive it.
  return {CallerOrigin::Kind::Remote, &page};
}

namespace {

// Grants of one key share a few compiled patterns; each is tested at most once per call.
class MatchMemo {
 public:
  // Results are keyed by the compiled pattern's address alone, so one memo may serve only one page
  // address; find_grants makes a new one for each call. After eight distinct patterns nothing more
  // is stored, and a ninth is simply tested each time it comes up.
  bool matches(const RemotePattern& pattern, const Url& address) {
    const void* id = &pattern.compiled();
    for (size_t i = 0; i < count_; ++i) {
      if (ids_[i] == id) return results_[i];
    }
    bool result = pattern.matches(address);
    if (count_ < ids_.size()) {
      ids_[count_] = id;
      results_[count_] = result;
      ++count_;
    }
    return result;
  }

 private:
  std::array<const void*, 8> ids_{};
  std::array<bool, 8> results_{};
  size_t count_ = 0;
};

bool admits_origin(const OriginContext& origin, const CallerOrigin& caller, MatchMemo& memo) {
  if (origin.kind == OriginContext::Kind::Local) return caller.kind == CallerOrigin::Kind::Local;
  return caller.kind == CallerOrigin::Kind::Remote && caller.address && origin.remote &&
         memo.matches(*origin.remote, *caller.address);
}

// One match is enough, on either label: a grant for window "main" also covers a web view "preview"
// inside that window. A grant without any label patterns admits nobody.
bool admits_label(const CommandGrant& grant, std::string_view window, std::string_view webview) {
  for (const auto& p : grant.webview_patterns) {
    if (p.matches(webview)) return true;
  }
  for (const auto& p : grant.window_patterns) {
    if (p.matches(window)) return true;
  }
  return false;
}

bool denied(const PermissionTable& table, std::string_view key, const CallerOrigin& caller,
            MatchMemo& memo) {
  auto it = table.denials_by_command.find(key);
  if (it == table.denials_by_command.end()) return false;
  // Only the origin is compared here, so a matching denial holds for every window and web view.
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const CommandGrant& g) { return admits_origin(g.origin, caller, memo); });
}

}  // namespace

// A denial wins over any grant, so it is checked first. A denied key, an unknown key and a key
// whose grants all fail to match give the same nullopt, which means a returned list is never
// empty. Its pointers refer to grants inside the table.
std::optional<GrantList> find_grants(const PermissionTable& table, std::string_view key,
                                     std::string_view window_label, std::string_view webview_label,
                                     const CallerOrigin& caller) {
  MatchMemo memo;
  if (denied(table, key, caller, memo)) return std::nullopt;
  auto it = table.grants_by_command.find(key);
  if (it == table.grants_by_command.end()) return std::nullopt;
  GrantList kept;
  for (const auto& grant : it->second) {
    if (admits_label(grant, window_label, webview_label) &&
        admits_origin(grant.origin, caller, memo)) {
      // Space is reserved only at the first match, so a refused call allocates no list.
      if (kept.empty()) kept.reserve(it->second.size());
      kept.push_back(&grant);
    }
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

// Service keys such as "plugin:app|version" always need a grant, except the channel fetch key. A
// key without the prefix needs one only when the table checks the program's own commands.
bool is_subject(const PermissionTable& table, std::string_view key) {
  if (key.starts_with("plugin:")) return key != platform::access::kChannelFetchKey;
  return table.checks_own_commands;
}

std::string not_allowed_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

platform::Result<std::optional<GrantList>> check_call(
    const PermissionTable& table, const LocalOriginRules& rules, std::string_view key,
    std::string_view window_label, std::string_view webview_label, const Url& page) {
  CallerOrigin caller = classify_caller(rules, page);
  auto grants = find_grants(table, key, window_label, webview_label, caller);
  // Without this test a missing grant would pass as success, because nullopt in the result means
  // admitted without grants.
  if (!grants && is_subject(table, key)) return platform::make_error(not_allowed_text(key));
  return grants;
}

}  // namespace tolvaro::manifest
