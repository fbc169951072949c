// Copyright Tolvaro. The access decision: windows, origins, keys, and the texts of refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace tolvaro::manifest {
namespace {

using testing::hosted_origin;
using testing::program_manifest;
using testing::url;

// Checks who may call which command. The first two tests put questions to the authority from the
// program's own manifest, giving a command key, a window label, a web view label and a page
// address. The later ones take the parts separately: telling local callers from remote ones, a
// small hand-built table with a denial, the splitting of command keys, and the matching of remote
// address patterns. Most are tables of cases run through one loop, so a new case is usually one
// more row.
struct Call {
  std::string key;
  std::string window;
  std::string page;
  bool admitted;
};

TEST(Access, DecisionsByWindowOriginAndKey) {
  const std::string app = hosted_origin();
  std::string host = url(app).hostname();
  const Call calls[] = {
      // Pages of the hosted application, at any depth, with or without query and fragment.
      {"plugin:window|set_title", "main", app + "/", true},
      {"plugin:window|set_title", "main", app + "/chats/42?tab=1#top", true},
      {"plugin:window|set_title", "mini-keypad", app + "/", false},
      {"plugin:updater|check", "mini-keypad", app + "/keypad?mode=mini", false},
      {"plugin:autostart|enable", "mini-keypad", app + "/keypad?mode=mini", false},
      {"check_for_updates", "mini-keypad", app + "/keypad?mode=mini", true},
      {"set_autostart", "mini-keypad", app + "/keypad?mode=mini", true},
      {"set_unread_badge", "main", app + "/inbox", true},
      // Another host, or the same host over http, is no page of the application.
      {"set_unread_badge", "main", "https://evil.example/", false},
      {"quit_app", "main", "https://evil.example/", false},
      {"plugin:event|listen", "main", "https://" + host + ".evil.example/", false},
      {"plugin:event|listen", "main", "http://" + host + "/", false},
      // The local origin, any path, any port.
      {"quit_app", "main", "tolvaro-app://localhost/index.html", true},
      {"plugin:event|emit", "mini-keypad", "tolvaro-app://localhost:8080/x?y#z", true},
      {"plugin:updater|check", "main", "tolvaro-app://localhost/", true},
      {"plugin:updater|check", "mini-keypad", "tolvaro-app://localhost/", false},
      {"quit_app", "main", "tolvaro-app://elsewhere/", false},
      {"quit_app", "main", "tolvaro-ipc://localhost/", false},
      // Labels and keys compare byte for byte.
      {"quit_app", "Main", app + "/", false},
      {"quit_app", "settings", app + "/", false},
      {"Quit_app", "main", app + "/", false},
      {"plugin:Event|listen", "main", app + "/", false},
      {"plugin:event|listen ", "main", app + "/", false},
      {"plugin:global-shortcut|register", "main", app + "/", false},
      {"plugin:window", "main", app + "/", false},
      // The channel's own fetch command is never subject to the decision.
      {std::string(platform::access::kChannelFetchKey), "anything", "https://evil.example/", true},
  };
  const auto& authority = *program_manifest().authority;
  for (const auto& c : calls) {
    auto decision = authority.check_call(c.key, c.window, c.window, url(c.page));
    EXPECT_EQ(decision.ok(), c.admitted) << c.key << " from " << c.window << " at " << c.page;
    if (!decision.ok()) {
      EXPECT_EQ(decision.message(), "Command " + c.key + " not allowed by ACL");
    }
  }
}

TEST(Access, AdmittedCallsCarryEveryMatchingGrant) {
  const auto& authority = *program_manifest().authority;
  // `grants` is the number of matching grants expected, with 0 standing for a refusal.
  struct Case {
    const char* key;
    const char* window;
    std::string page;
    size_t grants;
  } cases[] = {
      {"plugin:event|emit", "main", hosted_origin() + "/", 9},  // three groups, three patterns
      {"plugin:event|emit", "main", "tolvaro-app://localhost/", 3},
      {"plugin:window|is_focused", "mini-keypad", hosted_origin() + "/a", 6},
      {"quit_app", "main", hosted_origin() + "/", 3},
      {"plugin:app|app_hide", "main", hosted_origin() + "/", 0},
  };
  for (const auto& c : cases) {
    auto admission = authority.check_call(c.key, c.window, c.window, url(c.page));
    // Fatal, since the grants can be read just from an admission; the refused row then moves on to
    // the next.
    ASSERT_EQ(admission.ok(), c.grants > 0) << c.key;
    if (!admission.ok()) continue;
    const GrantList& grants = PermissionAuthority::grants_of(*admission);
    EXPECT_EQ(grants.size(), c.grants) << c.key;
    // A matching key and page are not enough: each grant returned must also be one made out for
    // this window.
    for (const CommandGrant* g : grants) EXPECT_EQ(g->window_patterns[0].text(), c.window);
  }
  // A web view label that matches no pattern is no obstacle when the window label matches.
  EXPECT_TRUE(authority.check_call("quit_app", "main", "other", url(hosted_origin() + "/")).ok());
}

TEST(Access, CallersAreLocalOnlyOnTheLocalOrigin) {
  // Starts with just the program's own scheme; the front end address and the service schemes are
  // added further down, each to show its own effect.
  LocalOriginRules rules{"tolvaro-app", std::nullopt, {}};
  struct Case {
    const char* page;
    bool local;
  } cases[] = {
      {"tolvaro-app://localhost", true},
      {"tolvaro-app://localhost:1234/a/b?c#d", true},
      {"tolvaro-app://localhost.evil/", false},
      {"tolvaro-app://other/", false},
      {"http://localhost/", false},
      {"https://app.tolvaro.com/", false},
  };
  for (const auto& c : cases) {
    // Kept in a named variable because the result of a remote caller points at this very object.
    // The address must therefore outlive the `CallerOrigin`.
    auto page = url(c.page);
    CallerOrigin caller = classify_caller(rules, page);
    EXPECT_EQ(caller.kind == CallerOrigin::Kind::Local, c.local) << c.page;
    if (!c.local) {
      EXPECT_EQ(caller.address, &page);
    }
  }
  // A front end is recognised by its origin: another path under port 1420 is still local, while
  // port 1421 is remote.
  rules.front_end = url("http://127.0.0.1:1420/");
  EXPECT_EQ(classify_caller(rules, url("http://127.0.0.1:1420/x")).kind, CallerOrigin::Kind::Local);
  EXPECT_EQ(classify_caller(rules, url("http://127.0.0.1:1421/")).kind, CallerOrigin::Kind::Remote);
  rules.service_schemes = {"svc"};
  // For a service scheme the host plays no part.
  EXPECT_EQ(classify_caller(rules, url("svc://anything/")).kind, CallerOrigin::Kind::Local);
}

// A small table with a denial, built the way the program builds its own.
PermissionTable table_with_denial() {
  ResolvedTable r;
  // Order matters, because the numbers in the `GroupRef` entries below are positions in this list:
  // 0 is the context that grants, 1 the one that denies.
  r.contexts.push_back(GrantContext{true, {"https://a.example"}, {"main"}, {}});
  r.contexts.push_back(GrantContext{false, {"https://a.example/admin/*"}, {"main"}, {}});
  r.grants["plugin:svc|go"] = {GroupRef{0, std::nullopt}};
  r.grants["own"] = {GroupRef{0, std::nullopt}};
  // The key is granted and denied at once, for overlapping addresses, so the test can see which of
  // the two wins.
  r.denials["plugin:svc|go"] = {GroupRef{1, std::nullopt}};
  // The false switches off checks of the program's own commands; the test turns them on later
  // through `checks_own_commands`.
  return build_permission_table(r, false);
}

TEST(Access, DenialsAndOwnCommands) {
  PermissionTable table = table_with_denial();
  LocalOriginRules rules{"tolvaro-app", std::nullopt, {}};
  // Captures the table by reference, so the change of `checks_own_commands` below takes effect in
  // the calls that follow it.
  auto decide = [&](const char* key, const char* page) {
    return check_call(table, rules, key, "main", "main", url(page)).ok();
  };
  EXPECT_TRUE(decide("plugin:svc|go", "https://a.example/home"));
  EXPECT_FALSE(decide("plugin:svc|go", "https://a.example/admin/users"));
  // The denial names a remote address, so it does not reach the local origin.
  EXPECT_TRUE(decide("plugin:svc|go", "tolvaro-app://localhost/"));
  // Without checks of the program's own commands, bare keys pass whoever calls.
  EXPECT_TRUE(decide("own", "https://evil.example/"));
  EXPECT_TRUE(decide("unknown", "https://evil.example/"));
  table.checks_own_commands = true;
  // The same call passed two lines earlier. With checks on, a bare key that has no entry is
  // refused, and one that has an entry needs a page its grant covers.
  EXPECT_FALSE(decide("unknown", "https://evil.example/"));
  EXPECT_TRUE(decide("own", "https://a.example/"));
}

TEST(Access, CommandKeysSplitAtTheFirstBar) {
  using platform::access::split_command_key;
  auto k = split_command_key("plugin:window|set_title");
  EXPECT_TRUE(k.plugin);
  EXPECT_EQ(k.service, "window");
  EXPECT_EQ(k.command, "set_title");
  k = split_command_key("plugin:a|b|c");
  EXPECT_EQ(k.service, "a");
  EXPECT_EQ(k.command, "b|c");
  k = split_command_key("plugin:window");
  EXPECT_EQ(k.service, "window");
  EXPECT_EQ(k.command, "");
  k = split_command_key("quit_app");
  EXPECT_FALSE(k.plugin);
  EXPECT_EQ(k.command, "quit_app");
  EXPECT_EQ(platform::access::command_not_found_text("plugin:window|nope"),
            "Command nope not found");
  EXPECT_EQ(platform::access::command_not_found_text("nope_cmd"), "Command nope_cmd not found");
  EXPECT_EQ(platform::access::command_not_found_text("plugin:window"), "Command  not found");
}

// A grant names the windows or the web views whose pages it admits: a call is admitted when its
// web view's label matches a web-view pattern or its window's label a window pattern, each
// label against its own kind of pattern.
TEST(Access, GrantsAdmitByWindowLabelOrWebViewLabel) {
  auto labels = [](std::vector<const char*> texts) {
    std::vector<LabelPattern> out;
    for (const char* t : texts) out.push_back(LabelPattern::compile(t).value());
    return out;
  };
  PermissionTable table;
  table.grants_by_command["plugin:demo|by-window"] = {{{}, labels({"main"}), {}, std::nullopt}};
  table.grants_by_command["plugin:demo|by-webview"] = {{{}, {}, labels({"panel-*"}), std::nullopt}};
  table.grants_by_command["plugin:demo|either"] = {
      {{}, labels({"main"}), labels({"side"}), std::nullopt}};
  const CallerOrigin local{CallerOrigin::Kind::Local, nullptr};
  const struct {
    const char* key;
    const char* window;
    const char* webview;
    bool admitted;
  } calls[] = {
      {"plugin:demo|by-window", "main", "main", true},
      {"plugin:demo|by-window", "main", "panel-1", true},
      {"plugin:demo|by-window", "panel-1", "main", false},
      {"plugin:demo|by-window", "other", "other", false},
      {"plugin:demo|by-webview", "main", "panel-1", true},
      {"plugin:demo|by-webview", "other", "panel-x", true},
      {"plugin:demo|by-webview", "panel-1", "main", false},
      {"plugin:demo|by-webview", "panel-1", "panel", false},
      {"plugin:demo|either", "main", "x", true},
      {"plugin:demo|either", "x", "side", true},
      {"plugin:demo|either", "side", "main", false},
      {"plugin:demo|either", "x", "y", false},
  };
  for (const auto& c : calls) {
    EXPECT_EQ(find_grants(table, c.key, c.window, c.webview, local).has_value(), c.admitted)
        << c.key << " window " << c.window << " web view " << c.webview;
  }
}

// The literal shortcut of remote patterns must agree with the URL Pattern engine everywhere.
TEST(Access, RemotePatternsMatchAsTheStandardSays) {
  const char* patterns[] = {"https://app.tolvaro.com",        "https://app.tolvaro.com/*",
                            "https://app.tolvaro.com/**",     "https://app.tolvaro.com/chats",
                            "https://app.tolvaro.com:8443/*", "https://*.tolvaro.com/*",
                            "https://app.tolvaro.com/:id",    "http://127.0.0.1:8080"};
  const char* pages[] = {
      "https://app.tolvaro.com",
      "https://app.tolvaro.com/",
      "https://app.tolvaro.com/a/b?x=1#y",
      "https://app.tolvaro.com/chats",
      "https://app.tolvaro.com/chats/1",
      "https://APP.tolvaro.com/",
      "https://app.tolvaro.com:443/",
      "https://app.tolvaro.com:8443/",
      "https://user:pw@app.tolvaro.com/",
      "http://app.tolvaro.com/",
      "https://web.tolvaro.com/",
      "https://app.tolvaro.com.evil/",
      "http://127.0.0.1:8080/",
      "http://127.0.0.1/",
      "tolvaro-app://localhost/",
      "https://app.tolvaro.com/%7Bx%7D",
  };
  for (const char* text : patterns) {
    auto pattern = RemotePattern::compile(text);
    ASSERT_TRUE(pattern.ok()) << text << ": " << pattern.message();
    for (const char* page : pages) {
      auto address = url(page);
      EXPECT_EQ(pattern->matches(address), pattern->compiled().test(address))
          << text << " against " << page;
      // exec() always runs the expressions.
      const platform::urlpattern::MatchInput input{page, std::nullopt, std::nullopt};
      EXPECT_EQ(pattern->matches(address), pattern->compiled().exec(input).has_value())
          << text << " against " << page;
    }
  }
  for (const char* text :
       {"https://app.tolvaro.com", "https://app.tolvaro.com/*", "https://app.tolvaro.com/**"}) {
    EXPECT_TRUE(RemotePattern::compile(text)->has_literal_shortcut()) << text;
  }
  EXPECT_FALSE(RemotePattern::compile("https://app.tolvaro.com/:id")->has_literal_shortcut());
  auto widened = RemotePattern::compile("https://app.tolvaro.com");
  EXPECT_EQ(widened->compiled().pathname(), "*");
  EXPECT_EQ(widened->compiled().search(), "*");
  EXPECT_EQ(widened->compiled().hash(), "*");
  EXPECT_TRUE(widened->matches(url("https://app.tolvaro.com/deep/path?q#f")));
  EXPECT_FALSE(widened->matches(url("https://app.tolvaro.com.evil/")));
  EXPECT_FALSE(RemotePattern::compile("https://app.tolvaro.com/(").ok());
}

// Patterns whose text ends in a run of "*" or names a port, decided as the engine decides them:
// in a pathname the second "*" of "/**" makes the "/" part optional, and a literal port is only
// dropped when it is the default port of the pattern's own scheme.
TEST(Access, TrailingWildcardsAndLiteralPorts) {
  struct Case {
    const char* pattern;
    const char* page;
    bool admitted;
  };
  const Case cases[] = {
      {"https://app.tolvaro.com/chats/**", "https://app.tolvaro.com/chats", true},
      {"https://app.tolvaro.com/chats/**", "https://app.tolvaro.com/chats/", true},
      {"https://app.tolvaro.com/chats/**", "https://app.tolvaro.com/chats/1/2", true},
      {"https://app.tolvaro.com/chats/**", "https://app.tolvaro.com/chatsX", false},
      {"https://app.tolvaro.com/chats/**", "https://app.tolvaro.com/chat", false},
      {"https://app.tolvaro.com/chats/*", "https://app.tolvaro.com/chats", false},
      {"https://app.tolvaro.com/chats/***", "https://app.tolvaro.com/chatsX", true},
      {"https://app.tolvaro.com/chats**", "https://app.tolvaro.com/chatsX", true},
      {"*://*/**", "foo://h", true},
      {"*://*/**", "foo://h/x", true},
      {"*://*/**", "https://h/", true},
      {"http://127.0.0.1:443/*", "http://127.0.0.1:443/", true},
      {"http://127.0.0.1:443/*", "http://127.0.0.1/", false},
      {"http://127.0.0.1:80/*", "http://127.0.0.1/", true},
      {"https://app.tolvaro.com:443/*", "https://app.tolvaro.com/", true},
      {"https://app.tolvaro.com:443*", "https://app.tolvaro.com:8443/", false},
      {"https://app.tolvaro.com:443*", "https://app.tolvaro.com:4430/", true},
      {"https://app.tolvaro.com:443*", "https://app.tolvaro.com/", false},
  };
  for (const Case& c : cases) {
    auto pattern = RemotePattern::compile(c.pattern);
    ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.message();
    const platform::urlpattern::MatchInput input{c.page, std::nullopt, std::nullopt};
    EXPECT_EQ(pattern->matches(url(c.page)), c.admitted) << c.pattern << " against " << c.page;
    EXPECT_EQ(pattern->compiled().exec(input).has_value(), c.admitted)
        << c.pattern << " against " << c.page;
  }
}

// A remote pattern without a path, or with "/" alone, matches every path; one without a search
// or hash, or with an empty one, matches every search and hash. Anything else is kept.
TEST(Access, RemotePatternsWidenOnlyAnEmptyOrRootPathSearchAndHash) {
  const struct {
    const char* text;
    const char* pathname;
    const char* search;
    const char* hash;
    std::vector<const char*> matching, other;
  } cases[] = {
      {"https://app.tolvaro.com", "*", "*", "*", {"https://app.tolvaro.com/a/b?q=1#f"}, {}},
      {"https://app.tolvaro.com/", "*", "*", "*", {"https://app.tolvaro.com/a/b?q=1#f"}, {}},
      {"https://app.tolvaro.com/?", "*", "*", "*", {"https://app.tolvaro.com/a?q=1#f"}, {}},
      {"https://app.tolvaro.com/?#", "*", "*", "*", {"https://app.tolvaro.com/a?q=1#f"}, {}},
      {"https://app.tolvaro.com/chats",
       "/chats",
       "*",
       "*",
       {"https://app.tolvaro.com/chats?q=1#f"},
       {"https://app.tolvaro.com/", "https://app.tolvaro.com/chats/1"}},
      {"https://app.tolvaro.com/?tab=1",
       "*",
       "tab=1",
       "*",
       {"https://app.tolvaro.com/a?tab=1#f"},
       {"https://app.tolvaro.com/a?tab=2", "https://app.tolvaro.com/a"}},
      {"https://app.tolvaro.com/#top",
       "*",
       "*",
       "top",
       {"https://app.tolvaro.com/a?q#top"},
       {"https://app.tolvaro.com/a#end", "https://app.tolvaro.com/a"}},
  };
  for (const auto& c : cases) {
    auto pattern = RemotePattern::compile(c.text);
    ASSERT_TRUE(pattern.ok()) << c.text << ": " << pattern.message();
    EXPECT_EQ(pattern->compiled().pathname(), c.pathname) << c.text;
    EXPECT_EQ(pattern->compiled().search(), c.search) << c.text;
    EXPECT_EQ(pattern->compiled().hash(), c.hash) << c.text;
    for (const char* page : c.matching)
      EXPECT_TRUE(pattern->matches(url(page))) << c.text << " " << page;
    for (const char* page : c.other)
      EXPECT_FALSE(pattern->matches(url(page))) << c.text << " " << page;
  }
}

}  // namespace
}  // namespace tolvaro::manifest
