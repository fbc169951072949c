// Copyright Tolvaro. The authority that admits nothing.
#include "platform/access/authority.h"

namespace platform::access {
namespace {

// Refuses every page call with an error naming its key and returns empty scopes, so the inherited
// typed scope readers yield empty lists without ever calling an entry's read.
class NoAuthority : public Authority {
 public:
  Result<Admission> check_call(std::string_view key, std::string_view, std::string_view,
                               const url::Url&) const override {
    return make_error("Command " + std::string(key) + " not allowed by ACL");
  }
  ScopeValues command_scope(const Admission&) const override { return {}; }
  ScopeValues global_scope(std::string_view) const override { return {}; }
};

}  // namespace

const Authority& Authority::none() {
  // Constructed once, on first use, even with several threads; callers borrow it.
  static const NoAuthority authority;
  return authority;
}

}  // namespace platform::access
