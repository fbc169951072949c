// Copyright Tolvaro. The permission authority behind the command channel.
#include "manifest/authority.h"

namespace tolvaro::manifest {

// Answers access questions for page calls from one permission table and hands out the scopes that
// belong to each answer. check_call wraps a decision in an admission whose grants point into
// table_, so an admission must not be used after its authority is gone. The scope methods start
// from those grants or from a service name, and the entry methods cache what their reader makes of
// a scope. lock_ guards these caches; the table itself stays unchanged after construction.
PermissionAuthority::PermissionAuthority(PermissionCatalogue catalogue, PermissionTable table,
                                         LocalOriginRules rules)
    : catalogue_(std::move(catalogue)), table_(std::move(table)), rules_(std::move(rules)) {}

platform::Result<platform::access::Admission> PermissionAuthority::check_call(
    std::string_view key, std::string_view window_label, std::string_view webview_label,
    const platform::url::Url& page) const {
  platform::Result<std::optional<GrantList>> decision = [&] {
    std::lock_guard lock(lock_);
    return manifest::check_call(table_, rules_, key, window_label, webview_label, page);
  }();
  if (!decision) return decision.error();
  platform::access::Admission admission;
  // An empty decision is still a success: the call is admitted and grants stays null, which
  // grants_of reads as an empty list.
  if (auto& grants = decision.value()) {
    admission.grants = std::make_shared<const GrantList>(std::move(*grants));
  }
  return admission;
}

const GrantList& PermissionAuthority::grants_of(const platform::access::Admission& admission) {
  static const GrantList kNone;
  if (!admission.grants) return kNone;
  // The pointer is type-erased, so the cast holds only for admissions made by check_call, which
  // stores a GrantList there.
  return *static_cast<const GrantList*>(admission.grants.get());
}

ScopeValues PermissionAuthority::command_scope(const platform::access::Admission& admission) const {
  ScopeValues out;
  for (const CommandGrant* grant : grants_of(admission)) {
    if (!grant->scope) continue;
    auto it = table_.scopes_by_id.find(*grant->scope);
    if (it == table_.scopes_by_id.end()) continue;
    // Grants that share a scope id append its values once per grant; duplicates are kept.
    out.allow.insert(out.allow.end(), it->second.allow.begin(), it->second.allow.end());
    out.deny.insert(out.deny.end(), it->second.deny.begin(), it->second.deny.end());
  }
  return out;
}

ScopeValues PermissionAuthority::global_scope(std::string_view service) const {
  auto it = table_.scopes_by_service.find(service);
  if (it == table_.scopes_by_service.end()) return {};
  return it->second;
}

platform::Result<std::vector<std::shared_ptr<const void>>> PermissionAuthority::command_entries(
    const platform::access::Admission& admission, std::type_index kind, EntryReader read) const {
  static const ScopeValues kEmpty;
  std::vector<std::shared_ptr<const void>> parts;
  for (const CommandGrant* grant : grants_of(admission)) {
    if (!grant->scope) continue;
    std::lock_guard lock(lock_);
    auto key = std::make_pair(*grant->scope, kind);
    auto cached = command_cache_.find(key);
    if (cached == command_cache_.end()) {
      auto scope = table_.scopes_by_id.find(*grant->scope);
      // The reader runs with lock_ held, so it must not call back into a method that takes the
      // lock. An id without a stored scope is read as empty values, and a failed read caches
      // nothing, so the next call tries again.
      auto entries = read(scope == table_.scopes_by_id.end() ? kEmpty : scope->second);
      if (!entries) return entries.error();
      cached = command_cache_.emplace(key, std::move(entries).value()).first;
    }
    parts.push_back(cached->second);
  }
  return parts;
}

platform::Result<std::shared_ptr<const void>> PermissionAuthority::global_entries(
    std::string_view service, std::type_index kind, EntryReader read) const {
  static const ScopeValues kEmpty;
  std::lock_guard lock(lock_);
  auto key = std::make_pair(std::string(service), kind);
  auto cached = global_cache_.find(key);
  if (cached != global_cache_.end()) return cached->second;
  auto scope = table_.scopes_by_service.find(service);
  auto entries = read(scope == table_.scopes_by_service.end() ? kEmpty : scope->second);
  if (!entries) return entries.error();
  global_cache_.emplace(std::move(key), entries.value());
  return entries;
}

bool PermissionAuthority::operator==(const PermissionAuthority& other) const {
  // The caches are left out, since they hold only results derived from the table.
  return catalogue_ == other.catalogue_ && table_ == other.table_ && rules_ == other.rules_;
}

}  // namespace tolvaro::manifest
