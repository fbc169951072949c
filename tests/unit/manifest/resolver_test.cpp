// Copyright Tolvaro. Resolving capabilities against a catalogue.
#include <gtest/gtest.h>

#include "manifest/readers.h"
#include "manifest/resolver.h"

namespace tolvaro::manifest {
namespace {

// Resolves lists of capabilities against one small JSON catalogue and compares the grants,
// denials, scopes and error texts that come out. small_catalogue() parses and reads the catalogue
// anew at each call, capability() builds a spec whose references keep the order given, and
// resolve_capabilities() turns both into a table or a message. The last test hands malformed
// catalogues to read_catalogue() alone.
PermissionCatalogue small_catalogue() {
  auto value = nlohmann::json::parse(R"({
    "core": {"default": ["core:a:default", "core:b:default"]},
    "core:a": {"commands": ["one", "two"], "default": ["allow-one", "allow-two"]},
    "core:b": {"commands": ["three"], "default": ["allow-three", "inner"],
               "sets": {"inner": ["allow-three"]}},
    "svc": {"commands": ["go", "stop"],
            "permissions": {
              "allow-urls": {"scope": {"allow": [{"url": "x:*"}]}},
              "allow-go-scoped": {"commands": {"allow": ["go"]}, "scope": {"deny": [1]}},
              "other-os": {"commands": {"allow": ["stop"]}, "platforms": ["windows"]}
            },
            "default": ["allow-go", "allow-urls"]},
    "loop": {"default": ["a"], "sets": {"a": ["b"], "b": ["a"]}}
  })");
  // Reading succeeds although the sets of `loop` refer to each other. The cycle shows up later,
  // when resolve_capabilities() or check_catalogue_references() follows the references.
  return read_catalogue(value).value();
}

CapabilitySpec capability(std::string id, std::string window, std::vector<std::string> refs) {
  CapabilitySpec c;
  c.identifier = std::move(id);
  c.local = true;
  c.remote_urls = {"https://a.example"};
  c.windows = {std::move(window)};
  // Moves out of `refs`, which is this function's own copy, so a caller's list such as `k.refs`
  // stays whole.
  for (auto& r : refs) c.permissions.push_back(PermissionRef{std::move(r), {}, {}});
  return c;
}

TEST(Resolver, ExpandsSetsInMemberOrderCapabilityByCapability) {
  auto resolved = resolve_capabilities(
      small_catalogue(), {capability("first", "main", {"core:default", "core:b:default"}),
                          capability("second", "mini", {"core:a:allow-two"})});
  ASSERT_TRUE(resolved.ok()) << resolved.message();
  const auto& g = resolved->grants;
  // Three commands are reached, so there are three keys. A further grant of the same command
  // lengthens its list instead of adding a key.
  EXPECT_EQ(g.size(), 3u);
  // The key drops `core:` from the service name. The first number of a GroupRef is the
  // capability's position in the list, which is also its index in `contexts`.
  EXPECT_EQ(g.at("plugin:a|one"), (std::vector<GroupRef>{{0, std::nullopt}}));
  EXPECT_EQ(g.at("plugin:a|two"), (std::vector<GroupRef>{{0, std::nullopt}, {1, std::nullopt}}));
  // core:default reaches "three" twice (its allow and the inner set), then core:b:default twice.
  EXPECT_EQ(g.at("plugin:b|three").size(), 4u);
  ASSERT_EQ(resolved->contexts.size(), 2u);
  EXPECT_EQ(resolved->contexts[1].windows, std::vector<std::string>{"mini"});
}

TEST(Resolver, ScopesOfPermissionsWithAndWithoutCommands) {
  auto c = capability("c", "main", {"svc:default", "svc:allow-go-scoped", "svc:other-os"});
  // `allow-stop` is not written in the catalogue: a command `x` yields `allow-x` and `deny-x` by
  // itself. The value "extra" belongs to this one reference.
  c.permissions.push_back(
      PermissionRef{"svc:allow-stop", std::vector<nlohmann::json>{"extra"}, {}});
  auto resolved = resolve_capabilities(small_catalogue(), {c});
  ASSERT_TRUE(resolved.ok()) << resolved.message();
  // A permission without commands feeds its service's global scope.
  const std::vector<nlohmann::json> urls = {{{"url", "x:*"}}};
  EXPECT_EQ(resolved->scopes_by_service.at("svc").allow, urls);
  // Permissions with commands and scope values give their grants a command scope each.
  const auto& go = resolved->grants.at("plugin:svc|go");
  // The first grant comes from `svc:default` through the plain `allow-go`, the second from
  // `allow-go-scoped` with its deny value 1. They are not merged, so a scope stays with the grant
  // that brought it.
  ASSERT_EQ(go.size(), 2u);
  EXPECT_FALSE(go[0].scope.has_value());
  ASSERT_TRUE(go[1].scope.has_value());
  EXPECT_EQ(resolved->scopes_by_id.at(*go[1].scope).deny, std::vector<nlohmann::json>{1});
  const auto& stop = resolved->grants.at("plugin:svc|stop");
  ASSERT_EQ(stop.size(), 1u);  // the other platform's permission is left out
  EXPECT_EQ(resolved->scopes_by_id.at(*stop[0].scope).allow, std::vector<nlohmann::json>{"extra"});
}

TEST(Resolver, OwnCommandsAndDenials) {
  auto c = capability("c", "main", {"svc:deny-stop"});
  // The program's own commands are granted under their bare name, without the `plugin:service|`
  // part.
  c.app_commands = {"quit_app"};
  auto resolved = resolve_capabilities(small_catalogue(), {c});
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(resolved->grants.at("quit_app").size(), 1u);
  EXPECT_EQ(resolved->denials.at("plugin:svc|stop").size(), 1u);
  EXPECT_EQ(resolved->grants.count("plugin:svc|stop"), 0u);
}

TEST(Resolver, FailuresNameWhatDidNotResolve) {
  struct Case {
    std::vector<std::string> refs;
    const char* error;
  } cases[] = {
      {{"svc:allow-fly"}, "capability `c`: unknown permission `svc:allow-fly`"},
      {{"nosuch:default"}, "capability `c`: permission `nosuch:default` names the unknown service"},
      {{"allow-go"}, "capability `c`: permission `allow-go` names no service"},
      {{"loop:default"}, "capability `c`: permission set `loop:a` contains itself"},
  };
  for (const auto& k : cases) {
    auto resolved = resolve_capabilities(small_catalogue(), {capability("c", "main", k.refs)});
    ASSERT_FALSE(resolved.ok());
    // Compares just the start of the message, so text may follow it. In the last case
    // `loop:default` leads to `a`, `a` to `b` and `b` back to `a`, which is the set the message
    // names.
    EXPECT_EQ(resolved.message().rfind(k.error, 0), 0u) << resolved.message();
  }
  // Two capabilities may not share an identifier, even when their windows differ.
  auto twice = resolve_capabilities(small_catalogue(),
                                    {capability("c", "main", {}), capability("c", "mini", {})});
  EXPECT_FALSE(twice.ok());
  auto nowhere = capability("c", "main", {});
  // With neither local pages nor a remote address the capability could apply nowhere, and that is
  // refused.
  nowhere.local = false;
  nowhere.remote_urls.clear();
  EXPECT_FALSE(resolve_capabilities(small_catalogue(), {nowhere}).ok());
  // This check needs no capability: it looks at the catalogue's own references, so the cycle in
  // `loop` is enough to fail it.
  EXPECT_FALSE(check_catalogue_references(small_catalogue()).ok());
}

TEST(Resolver, CatalogueReaderRefusesMalformedEntries) {
  // In order: a capital letter in a command, a repeated command, an entry named like the
  // permission its command already yields, a version of zero, an unknown field, and a service name
  // with `|`, the character that parts service from command in the grant keys.
  const char* bad[] = {
      R"({"svc": {"commands": ["Go"]}})",
      R"({"svc": {"commands": ["go", "go"]}})",
      R"({"svc": {"commands": ["go"], "permissions": {"allow-go": {}}}})",
      R"({"svc": {"permissions": {"p": {"version": 0}}}})",
      R"({"svc": {"colour": "red"}})",
      R"({"svc|x": {}})",
  };
  for (const char* text : bad)
    EXPECT_FALSE(read_catalogue(nlohmann::json::parse(text)).ok()) << text;
}

}  // namespace
}  // namespace tolvaro::manifest
