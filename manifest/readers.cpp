// Copyright Tolvaro. Build-time readers of the permission catalogue and capability files.
#include "manifest/readers.h"

#include "manifest/detail/json_read.h"

namespace tolvaro::manifest {
namespace {

using detail::at;
using detail::Json;
using detail::read_json;
using detail::Status;
using detail::wrong_type;

// Builds the permission catalogue and capabilities from JSON, stopping at the first key or value
// that does not fit. read_catalogue hands each service to read_service, which first generates
// permissions from the command names and then adds the written permissions and sets. The smaller
// readers fill parts of one record and leave plain values to read_json, passing the key path down
// so that an error names its place. On failure the two public functions return only the error, so
// half-filled records do not escape.
bool is_command_name(const std::string& name) {
  if (name.empty() || name.front() == '_' || name.back() == '_') return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

Status read_set(const Json& v, const std::string& id, PermissionSetDef& out,
                const std::string& path) {
  // The identifier comes from the caller, not from the JSON body, and the reset clears the
  // description and members of an earlier use.
  out = PermissionSetDef{id, "", {}};
  // The short form: a bare list means the same as an object with only "permissions".
  if (v.is_array()) return read_json(v, out.members, path);
  if (!v.is_object()) return wrong_type(path, v, "a list of members or {\"permissions\": [...]}");
  for (const auto& [key, item] : v.items()) {
    Status s;
    if (key == "description") {
      s = read_json(item, out.description, path + ".description");
    } else if (key == "permissions") {
      s = read_json(item, out.members, path + ".permissions");
    } else {
      return at(path + "." + key, "unknown key");
    }
    if (!s) return s;
  }
  return {};
}

// Fills two fields of a record the caller has already reset and leaves the others alone, so it
// must not reset out itself. A missing key leaves its list as it was.
Status read_command_lists(const Json& v, PermissionDef& out, const std::string& path) {
  if (!v.is_object()) return wrong_type(path, v, "{\"allow\": [...], \"deny\": [...]}");
  for (const auto& [key, item] : v.items()) {
    Status s;
    if (key == "allow") {
      s = read_json(item, out.commands_allowed, path + ".allow");
    } else if (key == "deny") {
      s = read_json(item, out.commands_denied, path + ".deny");
    } else {
      return at(path + "." + key, "unknown key");
    }
    if (!s) return s;
  }
  return {};
}

// Works like read_command_lists, but on the scope fields of the same record.
Status read_scope_lists(const Json& v, PermissionDef& out, const std::string& path) {
  if (!v.is_object()) return wrong_type(path, v, "{\"allow\": [...], \"deny\": [...]}");
  for (const auto& [key, item] : v.items()) {
    Status s;
    if (key == "allow") {
      s = read_json(item, out.scope_allow, path + ".allow");
    } else if (key == "deny") {
      s = read_json(item, out.scope_deny, path + ".deny");
    } else {
      return at(path + "." + key, "unknown key");
    }
    if (!s) return s;
  }
  return {};
}

Status read_permission(const Json& v, const std::string& id, PermissionDef& out,
                       const std::string& path) {
  if (!v.is_object()) return wrong_type(path, v, "a permission");
  out = PermissionDef{};
  out.identifier = id;
  for (const auto& [key, item] : v.items()) {
    Status s;
    if (key == "version") {
      uint64_t version = 0;
      s = read_json(item, version, path + ".version");
      // The zero test needs a successful read, because version also stays 0 when the read fails.
      // In that case the check at the end of the loop returns the reader's own error.
      if (s && version == 0) return at(path + ".version", "a permission version is never 0");
      out.definition_version = version;
    } else if (key == "description") {
      s = read_json(item, out.description, path + ".description");
    } else if (key == "commands") {
      s = read_command_lists(item, out, path + ".commands");
    } else if (key == "scope") {
      s = read_scope_lists(item, out, path + ".scope");
    } else if (key == "platforms") {
      s = read_json(item, out.platforms, path + ".platforms");
    } else {
      return at(path + "." + key, "unknown key");
    }
    if (!s) return s;
  }
  return {};
}

Status add_generated_permissions(const Json& commands, ServicePermissions& service,
                                 const std::string& path) {
  std::vector<std::string> names;
  if (auto s = read_json(commands, names, path); !s) return s;
  for (const auto& name : names) {
    // "read_file" passes; "_read", "readFile" and "read-file" do not.
    if (!is_command_name(name)) {
      return at(path, "command `" + name + "` is not lower-case words joined by underscores");
    }
    for (auto def : {allow_permission(name), deny_permission(name)}) {
      // Each name adds two permissions. read_service calls this on an empty map, so a clash can
      // only come from within this list.
      if (!service.permissions.emplace(def.identifier, def).second) {
        return at(path, "command `" + name + "` is listed twice");
      }
    }
  }
  return {};
}

Status read_service(const Json& v, ServicePermissions& out, const std::string& path) {
  if (!v.is_object()) return wrong_type(path, v, "a service entry");
  out = ServicePermissions{};
  // Commands are read before the loop whatever their place in the object, so that a written
  // permission repeating a generated identifier is the one refused, with the message that fits.
  if (v.contains("commands")) {
    if (auto s = add_generated_permissions(v["commands"], out, path + ".commands"); !s) return s;
  }
  for (const auto& [key, item] : v.items()) {
    Status s;
    // Already handled above; without this skip the key would end in the unknown key error.
    if (key == "commands") continue;
    if (key == "default") {
      // The optional is filled before reading because read_set writes into an existing set.
      out.default_set.emplace();
      s = read_set(item, "default", *out.default_set, path + ".default");
    } else if (key == "permissions") {
      if (!item.is_object()) return wrong_type(path + ".permissions", item, "a map");
      for (const auto& [id, def] : item.items()) {
        PermissionDef permission;
        if (s = read_permission(def, id, permission, path + ".permissions." + id); !s) return s;
        // Keys of a JSON object are unique, so a failed insert means the identifier was generated
        // from "commands".
        if (!out.permissions.emplace(id, std::move(permission)).second) {
          return at(path + ".permissions." + id, "the naming rule already makes this permission");
        }
      }
    } else if (key == "sets") {
      if (!item.is_object()) return wrong_type(path + ".sets", item, "a map");
      for (const auto& [id, def] : item.items()) {
        PermissionSetDef set;
        if (s = read_set(def, id, set, path + ".sets." + id); !s) return s;
        // No clash check is needed: set identifiers are the keys of one object and the map was
        // empty before.
        out.permission_sets.emplace(id, std::move(set));
      }
    } else if (key == "globalScopeSchema") {
      // The schema is stored as it stands, without a check of its form.
      out.global_scope_schema = item;
    } else {
      return at(path + "." + key, "unknown key");
    }
    if (!s) return s;
  }
  return {};
}

}  // namespace

platform::Result<PermissionCatalogue> read_catalogue(const nlohmann::json& value) {
  if (!value.is_object()) return wrong_type("", value, "a map of services");
  PermissionCatalogue catalogue;
  for (const auto& [key, item] : value.items()) {
    if (key.empty() || key.find('|') != std::string::npos) {
      return at(key, "not a service key");
    }
    ServicePermissions service;
    // The service key starts the path, so errors below read like "files.commands".
    if (auto s = read_service(item, service, key); !s) return s.error();
    catalogue.emplace(key, std::move(service));
  }
  return catalogue;
}

platform::Result<CapabilitySpec> read_capability(const nlohmann::json& value) {
  CapabilitySpec capability;
  // The path starts empty, so errors name keys from the root of the value, with no service key in
  // front.
  if (auto s = read_json(value, capability, ""); !s) return s.error();
  return capability;
}

}  // namespace tolvaro::manifest
