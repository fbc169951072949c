// Copyright Tolvaro. The naming rule of per-command permissions and the table keys of commands.
#include "manifest/catalogue.h"

#include <algorithm>

namespace tolvaro::manifest {
namespace {

// Derives allow and deny permissions from command names and builds the keys under which commands
// are looked up. Underscores become hyphens in permission identifiers only, while the command
// lists keep the original spelling.
std::string hyphenated(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

}  // namespace

PermissionDef allow_permission(std::string_view command) {
  PermissionDef def;
  def.identifier = "allow-" + hyphenated(command);
  def.commands_allowed.emplace_back(command);
  return def;
}

// For "set_title" the identifier is "deny-set-title" and the denied command stays "set_title".
PermissionDef deny_permission(std::string_view command) {
  PermissionDef def;
  def.identifier = "deny-" + hyphenated(command);
  def.commands_denied.emplace_back(command);
  return def;
}

void add_rule_permissions(ServicePermissions& service,
                          std::initializer_list<std::string_view> commands) {
  for (std::string_view command : commands) {
    auto allow = allow_permission(command);
    auto deny = deny_permission(command);
    service.permissions.emplace(allow.identifier, std::move(allow));
    service.permissions.emplace(deny.identifier, std::move(deny));
  }
}

std::string_view service_name(std::string_view service_key) {
  constexpr std::string_view kCore = "core:";
  // substr clamps its length, so a key shorter than the prefix simply fails to match.
  if (service_key.substr(0, kCore.size()) == kCore) return service_key.substr(kCore.size());
  return service_key;
}

// "core:event" with "listen" gives "plugin:event|listen". A service named plain "event" would get
// the same key, so names must differ without the prefix too.
std::string command_key(std::string_view service, std::string_view command) {
  std::string key = "plugin:";
  key += service_name(service);
  key += '|';
  key += command;
  return key;
}

}  // namespace tolvaro::manifest
