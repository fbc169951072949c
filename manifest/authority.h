// Copyright Tolvaro. The permission authority: the catalogue, the table, and the kept scopes.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <utility>

#include "manifest/catalogue.h"
#include "manifest/permission_table.h"
#include "platform/access/authority.h"

namespace tolvaro::manifest {

class PermissionAuthority final : public platform::access::Authority {
 public:
  PermissionAuthority(PermissionCatalogue catalogue, PermissionTable table, LocalOriginRules rules);

  const PermissionCatalogue& catalogue() const { return catalogue_; }
  const PermissionTable& table() const { return table_; }
  const LocalOriginRules& local_rules() const { return rules_; }

  // The access decision under the application lock. The admission carries a GrantList.
  platform::Result<platform::access::Admission> check_call(
      std::string_view key, std::string_view window_label, std::string_view webview_label,
      const platform::url::Url& page) const override;
  ScopeValues command_scope(const platform::access::Admission& admission) const override;
  ScopeValues global_scope(std::string_view service) const override;

  // The grants an admission carries; empty for a call admitted without grants.
  static const GrantList& grants_of(const platform::access::Admission& admission);

  bool operator==(const PermissionAuthority& other) const;

 protected:
  platform::Result<std::vector<std::shared_ptr<const void>>> command_entries(
      const platform::access::Admission& admission, std::type_index kind,
      EntryReader read) const override;
  platform::Result<std::shared_ptr<const void>> global_entries(std::string_view service,
                                                               std::type_index kind,
                                                               EntryReader read) const override;

 private:
  PermissionCatalogue catalogue_;
  PermissionTable table_;
  LocalOriginRules rules_;
  // The application lock: orders the decision against the scope caches, which it guards.
  mutable std::mutex lock_;
  mutable std::map<std::pair<std::string, std::type_index>, std::shared_ptr<const void>>
      global_cache_;
  mutable std::map<std::pair<ScopeId, std::type_index>, std::shared_ptr<const void>> command_cache_;
};

}  // namespace tolvaro::manifest
