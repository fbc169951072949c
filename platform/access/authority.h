// Copyright Tolvaro. The access decision the command channel consults for every page call.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"
#include "platform/base/url.h"

namespace platform::access {

// The grants that admitted a call. Opaque to the platform: the authority that made them reads
// them back when a command asks for its scope.
struct Admission {
  std::shared_ptr<const void> grants;  // null when the call was admitted without grants
};

// A scope as untyped values: what a command may touch (allow) and may not (deny).
struct ScopeValues {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
  bool operator==(const ScopeValues&) const = default;
};

// A scope read into a service's own entry kind. An entry kind is a type with
//   static Result<Entry> read(const nlohmann::json& item);
template <class Entry>
struct ScopeEntries {
  std::vector<Entry> allow;
  std::vector<Entry> deny;
};

// Reads every item of a scope as an entry; the first unreadable item fails the whole reading.
template <class Entry>
Result<std::shared_ptr<const void>> read_scope_entries(const ScopeValues& values) {
  auto entries = std::make_shared<ScopeEntries<Entry>>();
  for (const auto& item : values.allow) {
    auto entry = Entry::read(item);
    if (!entry) return entry.error();
    entries->allow.push_back(std::move(entry).value());
  }
  for (const auto& item : values.deny) {
    auto entry = Entry::read(item);
    if (!entry) return entry.error();
    entries->deny.push_back(std::move(entry).value());
  }
  return std::shared_ptr<const void>(std::move(entries));
}

// The key of a page call: "plugin:" + service + "|" + command for a service's command, or the bare
// name of one of the program's own commands.
struct CommandKey {
  bool plugin = false;
  std::string_view service;  // empty for a bare key
  std::string_view command;  // after the first "|" (empty when there is none), or the bare key
};

inline CommandKey split_command_key(std::string_view key) {
  constexpr std::string_view kPrefix = "plugin:";
  if (key.substr(0, kPrefix.size()) != kPrefix) return {false, {}, key};
  std::string_view rest = key.substr(kPrefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return {true, rest, {}};
  return {true, rest.substr(0, bar), rest.substr(bar + 1)};
}

// The channel's own command by which a page collects response data the channel holds for it. It
// is never in a permission table and never subject to the access decision.
inline constexpr std::string_view kChannelFetchKey = "plugin:__channel__|fetch";

// The text of an admitted call that nobody handles: the command name, not the whole key.
inline std::string command_not_found_text(std::string_view key) {
  return "Command " + std::string(split_command_key(key).command) + " not found";
}

class Authority {
 public:
  virtual ~Authority() = default;
  // Admits the call (with its grants) or refuses it with the text the page receives.
  virtual Result<Admission> check_call(std::string_view key, std::string_view window_label,
                                       std::string_view webview_label,
                                       const url::Url& page) const = 0;
  // The command scope of an admitted call: the scopes its grants name, in order.
  virtual ScopeValues command_scope(const Admission& admission) const = 0;
  // The global scope of a service (two empty lists when it has none).
  virtual ScopeValues global_scope(std::string_view service) const = 0;

  // An authority that refuses every call and has no scopes, for code that must run without
  // one (an application description that carries none, a test).
  static const Authority& none();

  // The same two scopes read as entries of a service's kind. Each scope is read once per entry
  // kind and kept for the life of the authority; an unreadable item fails the asking command and
  // nothing is kept.
  template <class Entry>
  Result<ScopeEntries<Entry>> command_scope_of(const Admission& admission) const {
    auto parts =
        command_entries(admission, std::type_index(typeid(Entry)), &read_scope_entries<Entry>);
    if (!parts) return parts.error();
    ScopeEntries<Entry> out;
    for (const auto& part : *parts) {
      const auto& entries = *static_cast<const ScopeEntries<Entry>*>(part.get());
      out.allow.insert(out.allow.end(), entries.allow.begin(), entries.allow.end());
      out.deny.insert(out.deny.end(), entries.deny.begin(), entries.deny.end());
    }
    return out;
  }
  template <class Entry>
  Result<ScopeEntries<Entry>> global_scope_of(std::string_view service) const {
    auto part = global_entries(service, std::type_index(typeid(Entry)), &read_scope_entries<Entry>);
    if (!part) return part.error();
    return *static_cast<const ScopeEntries<Entry>*>(part->get());
  }

 protected:
  using EntryReader = Result<std::shared_ptr<const void>> (*)(const ScopeValues&);
  // One kept ScopeEntries<Entry> per scope that the admission's grants name, in grant order.
  // The default reads afresh on every call; an authority that keeps scopes overrides both.
  virtual Result<std::vector<std::shared_ptr<const void>>> command_entries(
      const Admission& admission, std::type_index kind, EntryReader read) const {
    (void)kind;
    auto part = read(command_scope(admission));
    if (!part) return part.error();
    return std::vector<std::shared_ptr<const void>>{std::move(part).value()};
  }
  virtual Result<std::shared_ptr<const void>> global_entries(std::string_view service,
                                                             std::type_index kind,
                                                             EntryReader read) const {
    (void)kind;
    return read(global_scope(service));
  }
};

}  // namespace platform::access
