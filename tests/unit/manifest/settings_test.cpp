// Copyright Tolvaro. The services' readings of their settings, and the URL opener's scope.
#include <gtest/gtest.h>

#include "platform/deeplink/settings.h"
#include "platform/opener/scope.h"
#include "platform/updater/settings.h"
#include "test_support.h"

namespace tolvaro::manifest {
namespace {

using nlohmann::json;
using testing::url;

// Checks how JSON becomes typed settings for the updater and the deep links, and how scopes decide
// which addresses the opener may open. The settings tests pass JSON to read_settings() and look at
// the value or the message. The opener tests ask check_open_url(), once with the scope that the
// embedded program manifest grants and once with scopes built by hand. The last test builds its
// own authority and counts the calls of TextEntry::read() to see which readings are kept.
const char* kInsecure = "The configured updater endpoint must use a secure protocol like `https`.";

// Unknown fields are ignored and `endpoints` may be left out, but `pubkey` may not. A plain `http`
// endpoint reads only with the transport flag, which has a camel-case and a dashed spelling;
// giving both spellings of a flag counts as a duplicate, even when the values agree.
TEST(Settings, UpdaterReading) {
  struct Case {
    const char* settings;
    const char* error;  // empty: reads
  } cases[] = {
      {R"({"pubkey": "k", "endpoints": ["https://u.example/latest.json"]})", ""},
      {R"({"pubkey": "k", "endpoints": ["https://u.example/x"], "extra": 1, "active": false})", ""},
      {R"({"pubkey": "k"})", ""},
      {R"({"endpoints": ["https://u.example/x"]})", "missing field `pubkey`"},
      {R"({"pubkey": "k", "endpoints": ["http://u.example/x"]})", kInsecure},
      {R"({"pubkey": "k", "endpoints": ["http://u.example/x"],
           "dangerousInsecureTransportProtocol": true})",
       ""},
      {R"({"pubkey": "k", "endpoints": ["http://u.example/x"],
           "dangerous-insecure-transport-protocol": true})",
       ""},
      {R"({"pubkey": "k", "dangerousAcceptInvalidCerts": true,
           "dangerous-accept-invalid-certs": true})",
       "duplicate field `dangerousAcceptInvalidCerts`"},
      {R"({"pubkey": "k", "endpoints": ["not a url"]})", "`endpoints`: invalid URL `not a url`"},
      {R"({"pubkey": "k", "endpoints": "https://u.example/"})", "`endpoints`: invalid type"},
      {R"({"pubkey": 3})", "`pubkey`: invalid type"},
      {"null", "invalid type: null"},
  };
  for (const auto& c : cases) {
    auto read = platform::updater::read_settings(json::parse(c.settings));
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(read.ok()) << c.settings << ": " << read.message();
    } else {
      ASSERT_FALSE(read.ok()) << c.settings;
      // A prefix comparison: the cases leave open what a message says after the expected part.
      EXPECT_EQ(read.message().rfind(c.error, 0), 0u) << read.message();
    }
  }
  // The dashed spelling sets its own flag and leaves the other two at their default, false.
  auto flags = platform::updater::read_settings(
      json::parse(R"({"pubkey": "k", "dangerous-accept-invalid-hostnames": true})"));
  ASSERT_TRUE(flags.ok());
  EXPECT_TRUE(flags->dangerous_accept_invalid_hostnames);
  EXPECT_FALSE(flags->dangerous_accept_invalid_certs);
  EXPECT_FALSE(flags->dangerous_insecure_transport_protocol);

  auto none = platform::updater::read_settings(json::parse(R"({"pubkey": "k"})"));
  ASSERT_TRUE(none.ok());
  // Missing endpoints are no reading error. The failure comes when a request asks for them, so
  // settings with just a key can still be loaded.
  auto request = none->request_endpoints();
  ASSERT_FALSE(request.ok());
  EXPECT_EQ(request.message(), "Updater does not have any endpoints set.");
}

TEST(Settings, DeepLinkReading) {
  auto one =
      platform::deeplink::read_settings(json::parse(R"({"desktop": {"schemes": ["tolvaro"]}})"));
  ASSERT_TRUE(one.ok());
  // The whole scheme must be equal: `tolvaro2` begins with the configured scheme but does not
  // belong, and `tolvaro` as a host does not count either.
  EXPECT_TRUE(one->belongs(url("tolvaro://call/42")));
  EXPECT_FALSE(one->belongs(url("tolvaro2://x")));
  EXPECT_FALSE(one->belongs(url("https://tolvaro/")));

  // `desktop` may be one object or a list of them. schemes() joins the lists in the order written,
  // here a and b from the first entry and c from the second.
  auto two = platform::deeplink::read_settings(json::parse(
      R"({"desktop": [{"schemes": ["a", "b"], "name": "A"}, {"schemes": ["c"], "role": "Viewer"}]})"));
  ASSERT_TRUE(two.ok()) << two.message();
  EXPECT_EQ(two->schemes(), (std::vector<std::string>{"a", "b", "c"}));

  // Null settings mean no schemes at all, whereas the updater refuses null because it needs a key.
  auto none = platform::deeplink::read_settings(json(nullptr));
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->schemes().empty());

  // One wrong entry spoils the whole reading: in the second text the first list entry is fine, but
  // `scheme` in the next one is an unknown field.
  const char* bad[] = {
      R"({"desktop": {"schemes": ["x"], "host": "y"}})",
      R"({"desktop": [{"schemes": ["x"]}, {"scheme": ["y"]}]})",
      R"({"desktop": "tolvaro"})",
      R"({"desktop": {"schemes": "tolvaro"}})",
      R"({"desktop": {"schemes": ["x"]}, "mobile": {}})",
      R"(["tolvaro"])",
  };
  for (const char* text : bad) {
    EXPECT_FALSE(platform::deeplink::read_settings(json::parse(text)).ok()) << text;
  }
  auto unknown = platform::deeplink::read_settings(json::parse(R"({"desktop": {"host": "y"}})"));
  EXPECT_NE(unknown.message().find("unknown field `host`"), std::string::npos) << unknown.message();
}

// The opener asks the program's authority for its global scope, as the service does.
platform::opener::Scope opener_global_scope() {
  // The reference stays valid after this function returns, because program_manifest() keeps the
  // manifest in a static.
  const auto& authority = *testing::program_manifest().authority;
  auto scope = authority.global_scope_of<platform::opener::ScopeEntry>("opener");
  EXPECT_TRUE(scope.ok());
  return scope.value();
}

TEST(Settings, OpenerScopeOfTheProgram) {
  platform::opener::Scope global = opener_global_scope();
  // The entries come from the program's own manifest, so a change to what it grants the opener can
  // change this number.
  EXPECT_EQ(global.allow.size(), 8u);
  platform::opener::Scope command;  // no grant of the program names a command scope
  // The allowed patterns cover opening with the default program, so the same `https` address is
  // refused once a program is named. Addresses are matched as written: `MAILTO:` in capitals does
  // not pass for `mailto:`.
  struct Case {
    const char* address;
    std::optional<std::string> with;
    bool opens;
  } cases[] = {
      {"mailto:someone@example.com", std::nullopt, true},
      {"tel:+4912345", std::nullopt, true},
      {"http://example.com/a/b.c?d", std::nullopt, true},
      {"https://example.com", std::nullopt, true},
      {"https://example.com", std::string("firefox"), false},
      {"MAILTO:someone@example.com", std::nullopt, false},
      {"ftp://example.com/", std::nullopt, false},
      {"file:///etc/passwd", std::nullopt, false},
      {"javascript:alert(1)", std::nullopt, false},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> with;
    // The view borrows the text of the case, which outlives the call.
    if (c.with) with = *c.with;
    auto result = platform::opener::check_open_url(command, global, c.address, with);
    EXPECT_EQ(result.ok(), c.opens) << c.address;
    if (!result.ok()) {
      // The message repeats the address unchanged and adds the program just when one was named.
      std::string text = std::string("Not allowed to open url ") + c.address;
      if (c.with) text += " with " + *c.with;
      EXPECT_EQ(result.message(), text);
    }
  }
}

TEST(Settings, OpenerEntries) {
  using platform::opener::ScopeEntry;
  // Returns a Result, which is why the lines below use `->` or value() to reach the entry.
  auto entry = [](const char* text) { return ScopeEntry::read(json::parse(text)); };
  // `app` decides about the program: true takes a named one as well as the default, false does not
  // even take the default, and a text takes the program of that name.
  EXPECT_TRUE(entry(R"({"url": "https://*", "app": true})")->matches("https://x", "any"));
  EXPECT_TRUE(entry(R"({"url": "https://*", "app": true})")->matches("https://x", std::nullopt));
  EXPECT_FALSE(entry(R"({"url": "https://*", "app": false})")->matches("https://x", std::nullopt));
  EXPECT_TRUE(entry(R"({"url": "https://*", "app": "mpv"})")->matches("https://x", "mpv"));
  EXPECT_FALSE(entry(R"({"url": "https://*", "app": "mpv"})")->matches("https://x", "vlc"));
  EXPECT_FALSE(entry(R"({"path": "/tmp/*"})")->matches("/tmp/a", std::nullopt));
  // A path entry may name its program as an address entry does; it still matches no address.
  auto path_with_app = entry(R"({"path": "/tmp/*", "app": "nautilus"})");
  ASSERT_TRUE(path_with_app.ok()) << path_with_app.message();
  EXPECT_EQ(path_with_app->kind, ScopeEntry::Kind::Path);
  // The address equals the entry's path and the program is the right one, so the entry's kind
  // alone makes this fail.
  EXPECT_FALSE(path_with_app->matches("/tmp/*", "nautilus"));
  // `?` in a pattern stands for a character, here the x. The empty braces mean that no program is
  // named, which an entry without `app` accepts.
  EXPECT_TRUE(entry(R"({"url": "https://a.example/?"})")->matches("https://a.example/x", {}));
  for (const char* bad :
       {R"("https://*")", R"({"url": 3})", R"({"url": "x", "colour": 1})",
        R"({"url": "x", "app": 2})", R"({"other": 1})", R"({"url": "[x"})", R"({"path": 1})",
        R"({"path": "/tmp", "app": 2})", R"({"path": "/tmp", "colour": 1})"}) {
    // `[x` is an unclosed bracket in a pattern. It is refused when the entry is read, so it never
    // gets as far as matching.
    EXPECT_FALSE(ScopeEntry::read(json::parse(bad)).ok()) << bad;
  }
  // A deny entry wins over any allow entry.
  platform::opener::Scope scope;
  scope.allow.push_back(entry(R"({"url": "https://*"})").value());
  scope.deny.push_back(entry(R"({"url": "https://bad.example/*"})").value());
  // The first argument is an empty command scope, so the entries of `scope` alone decide.
  EXPECT_TRUE(platform::opener::check_open_url({}, scope, "https://ok.example/", {}).ok());
  EXPECT_FALSE(platform::opener::check_open_url({}, scope, "https://bad.example/x", {}).ok());
  // With no entries in either scope nothing opens: an address needs an allow entry, not merely the
  // lack of a deny entry.
  EXPECT_FALSE(platform::opener::check_open_url({}, {}, "https://ok.example/", {}).ok());
}

// An entry kind that reads only texts, to see the authority keep and refuse readings.
struct TextEntry {
  // Shared by the whole process, so a test sets it to zero before it counts.
  static inline int reads = 0;
  std::string text;
  static platform::Result<TextEntry> read(const json& item) {
    // Counts before the type check, so refused items are counted too; the sums in the test below
    // rely on that.
    ++reads;
    if (!item.is_string()) return platform::make_error("not a text");
    return TextEntry{item.get<std::string>()};
  }
};

TEST(Settings, ScopesAreReadOncePerKindAndFailuresAreNotKept) {
  ResolvedTable r;
  r.contexts.push_back(GrantContext{true, {}, {"main"}, {}});
  // Points to context 0, added just above, and to scope 7, filled just below. The numbers must
  // agree for the call to be admitted and its scope to be found.
  r.grants["plugin:svc|go"] = {GroupRef{0, 7}};
  r.scopes_by_id[7] = ScopeValues{{"a", "b"}, {}};
  r.scopes_by_service["good"] = ScopeValues{{"x"}, {"y"}};
  r.scopes_by_service["bad"] = ScopeValues{{"x", 3}, {}};
  PermissionAuthority authority(PermissionCatalogue{}, build_permission_table(r, true),
                                LocalOriginRules{"tolvaro-app", std::nullopt, {}});

  TextEntry::reads = 0;
  for (int i = 0; i < 3; ++i) {
    auto good = authority.global_scope_of<TextEntry>("good");
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good->allow.size(), 1u);
    EXPECT_EQ(good->deny.size(), 1u);
  }
  // One allow item and one deny item make two reads. The second and third askers get the kept
  // reading.
  EXPECT_EQ(TextEntry::reads, 2);
  // In `bad` the "x" reads and the 3 is counted and refused, so an asker costs two reads.
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(authority.global_scope_of<TextEntry>("bad").ok());
  EXPECT_EQ(TextEntry::reads, 2 + 2 * 2);  // nothing kept: the second asker reads again
  // A service without scope values is no error: it gets two empty lists.
  auto missing = authority.global_scope_of<TextEntry>("none");
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->allow.empty() && missing->deny.empty());

  auto admission =
      authority.check_call("plugin:svc|go", "main", "main", url("tolvaro-app://localhost/"));
  ASSERT_TRUE(admission.ok());
  // The admission leads back to the grant that let the call in, and so to the values "a" and "b"
  // of scope 7. command_scope() gives the same values as plain JSON, without reading them as
  // entries.
  auto command = authority.command_scope_of<TextEntry>(*admission);
  ASSERT_TRUE(command.ok());
  EXPECT_EQ(command->allow.size(), 2u);
  EXPECT_EQ(authority.command_scope(*admission).allow.size(), 2u);

  // The program's own calls are admitted by grants without scopes: two empty lists.
  const auto& program = *testing::program_manifest().authority;
  auto own = program.check_call("plugin:opener|open_url", "main", "main",
                                url(testing::hosted_origin() + "/"));
  ASSERT_TRUE(own.ok());
  auto none = program.command_scope_of<platform::opener::ScopeEntry>(*own);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->allow.empty() && none->deny.empty());
  EXPECT_TRUE(program.global_scope("notification").allow.empty());
}

}  // namespace
}  // namespace tolvaro::manifest
