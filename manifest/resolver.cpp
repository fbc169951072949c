// Copyright Tolvaro. Resolving capabilities into grant groups and scopes.
#include "manifest/resolver.h"

#include <algorithm>
#include <set>

#include "manifest/readers.h"

namespace tolvaro::manifest {
namespace {

using platform::make_error;

// Turns capabilities into a table of contexts, grants, denials and scopes. For each capability a
// shared Resolver records a context, has its Expander flatten the permission references into
// single permissions, and files those under command keys or a service's global scope. The
// catalogue check runs the same Expander over the sets and drops what it collects. The first error
// ends either run, and an Expander is not used again after one, because its stack is not unwound
// then.
constexpr std::string_view kThisPlatform = "linux";

// A permission reached from a capability's reference, with the service it belongs to.
struct Reached {
  std::string service;
  // Points into the catalogue, so the catalogue must stay alive and unchanged while this is in
  // use.
  const PermissionDef* permission;
};

// A missing list means every platform, but a list that is present and empty matches none.
bool for_this_platform(const std::optional<std::vector<std::string>>& platforms) {
  return !platforms ||
         std::find(platforms->begin(), platforms->end(), kThisPlatform) != platforms->end();
}

// Flattens references by depth-first recursion. One instance serves many calls in a row, since the
// stack is empty again after each successful outermost call.
class Expander {
 public:
  explicit Expander(const PermissionCatalogue& catalogue) : catalogue_(catalogue) {}

  // Appends every permission that `reference` names, sets expanded in member order. A bare
  // identifier belongs to `current` (empty at capability level, where it is an error).
  platform::Result<void> expand(std::string_view reference, std::string_view current,
                                std::vector<Reached>& out) {
    std::string service(current);
    std::string id(reference);
    // Splits at the last colon, so `a:b:read` gives service `a:b` and id `read`. A written prefix
    // replaces `current`, even an empty one: `:read` fails below also inside a set.
    if (auto colon = reference.rfind(':'); colon != std::string_view::npos) {
      service = std::string(reference.substr(0, colon));
      id = std::string(reference.substr(colon + 1));
    }
    if (service.empty()) {
      return make_error("permission `" + std::string(reference) + "` names no service");
    }
    auto entry = catalogue_.find(service);
    if (entry == catalogue_.end()) {
      return make_error("permission `" + std::string(reference) + "` names the unknown service `" +
                        service + "`");
    }
    const ServicePermissions& perms = entry->second;
    const PermissionSetDef* set = nullptr;
    // The service's default set wins over a permission or set stored as `default`; without one,
    // the id is looked up like any other. Permissions are tried before sets, so a permission hides
    // a set with the same id.
    if (id == "default" && perms.default_set) {
      set = &*perms.default_set;
    } else if (auto p = perms.permissions.find(id); p != perms.permissions.end()) {
      // A permission meant for other platforms still counts as resolved: the call succeeds and
      // adds nothing.
      if (for_this_platform(p->second.platforms)) out.push_back({service, &p->second});
      return {};
    } else if (auto s = perms.permission_sets.find(id); s != perms.permission_sets.end()) {
      set = &s->second;
    } else {
      return make_error("unknown permission `" + service + ":" + id + "`");
    }
    std::string qualified = service + ":" + id;
    // The stack holds the sets being expanded right now, not those already finished. If `s:a`
    // lists `b` and `b` lists `a`, the stack is `s:a`, `s:b` when `s:a` comes up again, which is
    // an error. A set reached over two separate branches is allowed, and its permissions are then
    // appended twice.
    if (std::find(stack_.begin(), stack_.end(), qualified) != stack_.end()) {
      return make_error("permission set `" + qualified + "` contains itself");
    }
    stack_.push_back(qualified);
    // Bare members belong to the service of this set, not to the one that referred to it, so
    // `service` is passed on rather than `current`.
    for (const auto& member : set->members) {
      if (auto s = expand(member, service, out); !s) return s;
    }
    stack_.pop_back();
    return {};
  }

 private:
  const PermissionCatalogue& catalogue_;
  std::vector<std::string> stack_;
};

platform::Result<void> check_context(const CapabilitySpec& capability) {
  if (!capability.local && capability.remote_urls.empty()) {
    return make_error("capability `" + capability.identifier + "` admits no origin");
  }
  if (capability.windows.empty() && capability.webviews.empty()) {
    return make_error("capability `" + capability.identifier + "` names no window or web view");
  }
  for (const auto& command : capability.app_commands) {
    // Own commands enter the grants map exactly as written, next to the service commands. The
    // prefix is refused because it marks a service's page command, which is to be granted through
    // a permission.
    if (command.empty() || command.starts_with("plugin:")) {
      return make_error("capability `" + capability.identifier + "`: `" + command +
                        "` is not a command of the program's own");
    }
  }
  return {};
}

void append_all(std::vector<nlohmann::json>& to, const std::optional<std::vector<nlohmann::json>>& from) {
  if (from) to.insert(to.end(), from->begin(), from->end());
}

class Resolver {
 public:
  explicit Resolver(const PermissionCatalogue& catalogue) : expander_(catalogue) {}

  platform::Result<void> add(const CapabilitySpec& capability) {
    // Checked before the platform filter, so a capability for another platform must still have an
    // origin, a label and proper command names. Its permission references are not expanded,
    // though.
    if (auto s = check_context(capability); !s) return s;
    if (!for_this_platform(capability.platforms)) return {};
    // The index is taken before the push, so the first context is 0. Capabilities skipped above
    // take no index.
    auto context = static_cast<uint32_t>(out_.contexts.size());
    out_.contexts.push_back(GrantContext{capability.local, capability.remote_urls,
                                         capability.windows, capability.webviews});
    for (const auto& ref : capability.permissions) {
      std::vector<Reached> reached;
      if (auto s = expander_.expand(ref.identifier, "", reached); !s) {
        return make_error("capability `" + capability.identifier + "`: " + s.message());
      }
      // The reference's own scope values go to each permission it reached. A set of two
      // permissions therefore applies them twice, once per permission.
      for (const auto& r : reached) grant(r, ref, context);
    }
    for (const auto& command : capability.app_commands) {
      // Own commands carry no scope, as no permission definition stands behind them.
      out_.grants[command].push_back(GroupRef{context, std::nullopt});
    }
    return {};
  }

  // Moves the table out, so this is the last call on a resolver.
  ResolvedTable take() { return std::move(out_); }

 private:
  // Joins the permission's scope values with those of the reference, then files the result by
  // whether the permission has commands. One without commands and without values leaves no trace
  // in the table.
  void grant(const Reached& r, const PermissionRef& ref, uint32_t context) {
    const PermissionDef& p = *r.permission;
    ScopeValues scope;
    append_all(scope.allow, p.scope_allow);
    append_all(scope.allow, ref.allow);
    append_all(scope.deny, p.scope_deny);
    append_all(scope.deny, ref.deny);
    // Lists that are present but empty count as no scope, so they use up no id.
    bool has_scope = !scope.allow.empty() || !scope.deny.empty();
    bool has_commands = !p.commands_allowed.empty() || !p.commands_denied.empty();
    std::optional<ScopeId> scope_id;
    if (has_scope && has_commands) {
      // One id serves all commands of this permission, allowed and denied alike. Ids start at 1
      // and go up across all capabilities: two scoped permissions with commands get 1 and 2, even
      // when their values are equal.
      scope_id = next_scope_++;
      out_.scopes_by_id.emplace(*scope_id, std::move(scope));
    } else if (has_scope) {
      // These values are kept without a context, so those from different capabilities add up in
      // one entry per service.
      auto& global = out_.scopes_by_service[std::string(service_name(r.service))];
      global.allow.insert(global.allow.end(), scope.allow.begin(), scope.allow.end());
      global.deny.insert(global.deny.end(), scope.deny.begin(), scope.deny.end());
    }
    for (const auto& command : p.commands_allowed) {
      out_.grants[command_key(r.service, command)].push_back(GroupRef{context, scope_id});
    }
    // A command listed as both allowed and denied lands in both maps; nothing is cancelled out
    // here.
    for (const auto& command : p.commands_denied) {
      out_.denials[command_key(r.service, command)].push_back(GroupRef{context, scope_id});
    }
  }

  Expander expander_;
  ResolvedTable out_;
  ScopeId next_scope_ = 1;
};

}  // namespace

platform::Result<ResolvedTable> resolve_capabilities(
    const PermissionCatalogue& catalogue, const std::vector<CapabilitySpec>& capabilities) {
  std::set<std::string> seen;
  Resolver resolver(catalogue);
  for (const auto& capability : capabilities) {
    // Comes before the platform filter in `add`, so two capabilities may not share an identifier
    // even if one of them is for another platform.
    if (!seen.insert(capability.identifier).second) {
      return make_error("capability `" + capability.identifier + "` is defined twice");
    }
    if (auto s = resolver.add(capability); !s) return s.error();
  }
  return resolver.take();
}

platform::Result<void> check_catalogue_references(const PermissionCatalogue& catalogue) {
  Expander expander(catalogue);
  for (const auto& [service, perms] : catalogue) {
    std::vector<const PermissionSetDef*> sets;
    if (perms.default_set) sets.push_back(&*perms.default_set);
    for (const auto& [id, set] : perms.permission_sets) sets.push_back(&set);
    for (const auto* set : sets) {
      // The expansion is run for its errors alone: unknown names and cycles show up on the way,
      // and the collected permissions are discarded.
      std::vector<Reached> reached;
      if (auto s = expander.expand(set->identifier, service, reached); !s) {
        return make_error("service `" + service + "`, set `" + set->identifier + "`: " +
                          s.message());
      }
    }
  }
  return {};
}

}  // namespace tolvaro::manifest
