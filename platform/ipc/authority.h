// Copyright Tolvaro. The access decision the command channel consults for every page call.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"
#include "platform/base/url.h"

namespace platform::ipc {

// The grants that admitted a call. Opaque to the platform: the authority that made them reads
// them back when a command asks for its scope.
struct Admission {
  std::shared_ptr<const void> grants;  // null when the call was admitted without grants
};

// A scope as untyped values: what a command may touch (allow) and may not (deny).
struct ScopeValues {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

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
};

}  // namespace platform::ipc
