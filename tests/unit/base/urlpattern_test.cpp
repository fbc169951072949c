// Copyright Tolvaro. Tests of the URL pattern engine: the web-platform-tests vectors, the
// program's own remote patterns, the regular-expression translation and matching limits.
#include "platform/base/urlpattern.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "platform/base/url.h"
#include "platform/base/urlpattern_parser.h"
#include "platform/base/urlpattern_regex.h"
#include "platform/base/urlpattern_tokenizer.h"
#include "tests/unit/base/wpt_vectors.h"

namespace platform::urlpattern {
namespace {

using nlohmann::json;

// These names serve as JSON keys of the vectors and as selectors for getter() and
// component_result(). Both functions fall through to the hash for a name they don't test, so a
// misspelt entry here would silently compare the hash.
const char* const kComponents[] = {"protocol", "username", "password", "hostname",
                                   "port",     "pathname", "search",   "hash"};

// Cases of urlpatterntestdata.json that we do not pass, keyed by the JSON of their "pattern"
// and "inputs" members, with the reason.
const std::map<std::string, std::string> kSkippedPatternCases = {};

// An empty result makes VectorsPass skip itself instead of failing.
std::optional<json> load_vectors() {
  return testing::load_wpt_vectors("urlpatterntestdata.json");
}

// Members that are absent or not strings leave their field unset, which is different from an empty
// string: an unset pathname may still be widened or inherited, while "" is text that was given.
Init init_of(const json& dict) {
  Init init;
  auto member = [&](const char* key, std::optional<std::string>& out) {
    // The contains() check has to come first, because operator[] on a const json object requires
    // the key to exist.
    if (dict.contains(key) && dict[key].is_string()) out = dict[key].get<std::string>();
  };
  member("protocol", init.protocol);
  member("username", init.username);
  member("password", init.password);
  member("hostname", init.hostname);
  member("port", init.port);
  member("pathname", init.pathname);
  member("search", init.search);
  member("hash", init.hash);
  member("baseURL", init.base_url);
  return init;
}

// new URLPattern(...args), with the overloads (input, baseURL, options) and (input, options).
Result<Pattern> construct(const json& args) {
  // An empty argument list stands for a constructor call without arguments, which compiles an Init
  // with nothing set.
  if (args.empty()) return Pattern::compile(Init{});
  Options options;
  std::optional<std::string> base;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i].is_string() && i == 1) {
      base = args[i].get<std::string>();
    } else if (args[i].is_object() && i == args.size() - 1) {
      options.ignore_case = args[i].value("ignoreCase", false);
    } else {
      // The error is an ordinary failed Result, so a vector that expects "error" is satisfied by
      // it in the same way as by a failed compile.
      return make_error("no such constructor");
    }
  }
  if (args[0].is_string()) return Pattern::compile(args[0].get<std::string>(), base, options);
  // The loop accepts a string at index 1 whatever the first argument is, so the combination of an
  // Init and a base URL has to be refused here, before base is dropped by the call below.
  if (base) return make_error("an Init takes no base URL");
  return Pattern::compile(init_of(args[0]), options);
}

// An empty input list leaves url, init and base_url all unset. Otherwise the first item fills
// either url or init, never both.
MatchInput match_input(const json& inputs) {
  MatchInput input;
  if (inputs.empty()) return input;
  if (inputs[0].is_string()) {
    input.url = inputs[0].get<std::string>();
  } else {
    input.init = init_of(inputs[0]);
  }
  // The base URL is stored even beside an Init. That combination must reach match(), which has to
  // answer it with an error; InitInputsAndMisuse checks the same rule directly.
  if (inputs.size() > 1) input.base_url = inputs[1].get<std::string>();
  return input;
}

// Any name not tested above the last line yields the hash, so callers must pass names from
// kComponents.
const std::string& getter(const Pattern& pattern, std::string_view name) {
  if (name == "protocol") return pattern.protocol();
  if (name == "username") return pattern.username();
  if (name == "password") return pattern.password();
  if (name == "hostname") return pattern.hostname();
  if (name == "port") return pattern.port();
  if (name == "pathname") return pattern.pathname();
  if (name == "search") return pattern.search();
  return pattern.hash();
}

// Follows the same name order and the same fall-through to the hash as getter(), so that one loop
// over kComponents can drive both.
const ComponentResult& component_result(const MatchResult& result, std::string_view name) {
  if (name == "protocol") return result.protocol;
  if (name == "username") return result.username;
  if (name == "password") return result.password;
  if (name == "hostname") return result.hostname;
  if (name == "port") return result.port;
  if (name == "pathname") return result.pathname;
  if (name == "search") return result.search;
  return result.hash;
}

// A missing key counts as an empty list, since most vectors need not carry the member at all.
bool listed(const json& entry, const char* key, std::string_view component) {
  if (!entry.contains(key)) return false;
  for (const json& item : entry[key]) {
    if (item == component) return true;
  }
  return false;
}

// The pattern text that the vectors' harness expects for a component the case does not list:
// the text given for it; else the base URL's part, unless an earlier component was given;
// else "*".
std::string default_expectation(const json& entry, const std::string& component) {
  // Lists, for each component, those that cut off inheritance from the base URL when they are
  // given. Every name in kComponents needs a key here, because at() throws for an unknown one.
  static const std::map<std::string, std::vector<std::string>> kEarlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}}};
  const json& args = entry["pattern"];
  // This check precedes all others, since a listed component is expected to be empty whatever the
  // base URL or the dictionary says.
  if (listed(entry, "exactly_empty_components", component)) return "";
  const bool dict = !args.empty() && args[0].is_object();
  // A component given as "" does not return here. Unless it is listed as exactly empty, its
  // expectation comes from the base URL or the wildcard further down.
  if (dict && args[0].contains(component) && args[0][component] != "") {
    return args[0][component].get<std::string>();
  }
  if (dict) {
    for (const std::string& earlier : kEarlier.at(component)) {
      if (args[0].contains(earlier)) return "*";
    }
  }
  // The base URL comes from the dictionary's own member or, for a string pattern, from the second
  // argument. With neither, base stays unset and the expectation is "*".
  std::optional<std::string> base;
  if (dict && args[0].contains("baseURL")) base = args[0]["baseURL"].get<std::string>();
  if (!dict && args.size() > 1 && args[1].is_string()) base = args[1].get<std::string>();
  // User name and password are not inherited from a base URL, so they stay wildcards even when the
  // base URL carries credentials.
  if (base && component != "username" && component != "password") {
    auto url = url::parse(*base);
    // Returning a marker text lets the comparison with the getter fail with a readable message
    // instead of dereferencing a failed parse.
    if (!url) return "<base URL does not parse>";
    if (component == "protocol") return url->scheme;
    if (component == "hostname") return url->hostname();
    if (component == "port") return url->port_text();
    if (component == "pathname") return url->pathname();
    // The URL's search and hash include their leading "?" or "#", but pattern components do not:
    // "?q=1" becomes "q=1". The empty case is kept apart because substr(1) throws on an empty
    // string.
    const std::string value = component == "search" ? url->search() : url->hash();
    return value.empty() ? value : value.substr(1);
  }
  return "*";
}

// Compares one component of exec()'s result; returns a description of a mismatch, or "".
std::string check_component_result(const json& entry, const MatchResult& result,
                                   const std::string& component) {
  // A component that expected_match does not mention comes back as JSON null and gets the default
  // built below.
  json expected = entry["expected_match"].value(component, json());
  if (expected.is_null()) {
    // A component not mentioned is expected to have matched empty input. Its pattern is then
    // normally "*", whose single unnamed group "0" captured the empty text; a component listed as
    // exactly empty has no wildcard and so no group.
    expected = {{"input", ""}, {"groups", json::object()}};
    if (!listed(entry, "exactly_empty_components", component)) expected["groups"]["0"] = "";
  }
  const ComponentResult& actual = component_result(result, component);
  std::map<std::string, std::optional<std::string>> groups;
  for (const auto& [name, value] : expected["groups"].items()) {
    // JSON null marks a group that took no part in the match and becomes nullopt. That must stay
    // distinct from a group that captured the empty text.
    groups[name] = value.is_null() ? std::nullopt : std::optional<std::string>(value);
  }
  // The maps are compared whole, so a surplus group in the result is a mismatch just as a missing
  // one is.
  if (actual.input != expected["input"] || actual.groups != groups) {
    json got = {{"input", actual.input}, {"groups", json::object()}};
    for (const auto& [name, value] : actual.groups) {
      // An unset group is written as JSON null, so that both sides of the message use the notation
      // of the vectors.
      got["groups"][name] = value ? json(*value) : json();
    }
    return "exec()." + component + " is " + got.dump() + ", expected " + expected.dump();
  }
  return "";
}

// Runs one case; returns a description of the first mismatch, or "".
std::string check_pattern_case(const json& entry) {
  auto pattern = construct(entry["pattern"]);
  // The default of null keeps a case without expected_obj from being taken for an expected error.
  // When an error is expected, any failure to construct satisfies the case; its message is not
  // compared.
  if (entry.value("expected_obj", json()) == "error") {
    return pattern ? "compiled, expected an error" : "";
  }
  if (!pattern) return "does not compile: " + pattern.message();
  // Without expected_obj this is an empty object, so each component falls to one of the later
  // branches of the loop.
  const json expected_obj = entry.value("expected_obj", json::object());
  const bool has_inputs = entry.contains("inputs");
  // The text for each component is chosen in order: the value in expected_obj, then, for a case
  // without inputs, the input of expected_match, and last the default rule.
  for (const std::string component : kComponents) {
    std::string expected;
    if (expected_obj.contains(component)) {
      expected = expected_obj[component];
    } else if (!has_inputs && entry.contains("expected_match") &&
               entry["expected_match"].contains(component)) {
      // A few cases give no input; their expected match names the text that the pattern
      // itself canonicalises to, which is what the component's getter must give.
      expected = entry["expected_match"][component]["input"];
    } else if (!has_inputs) {
      // With no input and no stated value the vector says nothing about this component, so it is
      // left unchecked.
      continue;
    } else {
      expected = default_expectation(entry, component);
    }
    if (getter(*pattern, component) != expected) {
      return component + " is \"" + getter(*pattern, component) + "\", expected \"" + expected +
             "\"";
    }
  }
  // Returning here also protects the lines below, which read "inputs" and "expected_match" without
  // asking whether they exist.
  if (!has_inputs) return "";
  const MatchInput input = match_input(entry["inputs"]);
  const json& expected_match = entry["expected_match"];
  // The result has three states: an error, success with an empty optional for no match, and
  // success with a match. The checks below separate them in that order, and the double dereference
  // further down relies on the first two being ruled out.
  auto matched = pattern->match(input);
  if (expected_match == "error") return matched ? "matched without an error" : "";
  if (!matched) return "match error: " + matched.message();
  // test() returns a plain bool, so it is compared with whether a match is expected at all;
  // match() is held to the same answer next.
  if (pattern->test(input) != !expected_match.is_null()) return "test() gives the wrong answer";
  if (matched->has_value() != !expected_match.is_null()) return "exec() gives the wrong answer";
  // No match is the expected and actual outcome at this point, so there is no MatchResult to
  // inspect.
  if (expected_match.is_null()) return "";
  for (const std::string component : kComponents) {
    std::string problem = check_component_result(entry, **matched, component);
    if (!problem.empty()) return problem;
  }
  return "";
}

// Runs every vector and keeps the skip list exact in both directions: a skipped case that starts
// to pass fails the test, and so does a skip entry that no case corresponds to.
TEST(UrlPatternWpt, VectorsPass) {
  auto vectors = load_vectors();
  if (!vectors) GTEST_SKIP() << "no urlpatterntestdata.json in " << TOLVARO_WPT_DIR;
  int passed = 0, skipped = 0, failed = 0;
  std::set<std::string> seen_skips;
  for (const json& entry : *vectors) {
    // The key is the compact JSON of the pattern, a space, and the JSON of the inputs, or "null"
    // when there are none. The json type sorts object members by name, so a new skip entry must be
    // written with sorted members to be found.
    const std::string key = entry["pattern"].dump() + " " + entry.value("inputs", json()).dump();
    // The case is run even if it is on the skip list, because its outcome is what tells whether
    // the entry is still needed.
    const std::string problem = check_pattern_case(entry);
    if (auto skip = kSkippedPatternCases.find(key); skip != kSkippedPatternCases.end()) {
      ++skipped;
      seen_skips.insert(key);
      EXPECT_FALSE(problem.empty()) << key << " passes now; drop it from the skip list";
      continue;
    }
    if (problem.empty()) {
      ++passed;
    } else {
      ++failed;
      ADD_FAILURE() << key << ": " << problem;
    }
  }
  // Keys are collected in a set, so two vectors with the same pattern and inputs count as one
  // entry and the sizes remain comparable.
  EXPECT_EQ(seen_skips.size(), kSkippedPatternCases.size()) << "a skip entry matches no case";
  std::printf("urlpatterntestdata.json: %d passed, %d skipped, %d failed\n", passed, skipped,
              failed);
}

// The program's remote patterns: the constructor-string components of the text, widened so
// that an absent or empty search and hash, and an absent, empty or "/" pathname, match anything.
Result<Pattern> remote_pattern(std::string_view text) {
  auto init = parse_constructor_string(text);
  if (!init) return init.error();
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  return Pattern::compile(*init);
}

TEST(UrlPatternRemote, ProgramPatternsAdmitTheHostedApplicationOnly) {
  const std::string base = "https://app.tolvaro.com";
  struct Case {
    const char* address;
    bool admitted;
  };
  // The refused addresses differ from the pattern in one part each. A suffix or a prefix on the
  // host shows that the host name is matched whole, and port 8443 shows that an empty port admits
  // the default port alone. The upper-case host is admitted because parsing a URL lowers the case
  // of its host.
  const Case cases[] = {
      {"https://app.tolvaro.com/", true},
      {"https://app.tolvaro.com/a/b?x#y", true},
      {"https://app.tolvaro.com", true},
      {"https://APP.tolvaro.com/deep/er/path?q=1&r=2", true},
      {"http://app.tolvaro.com/", false},
      {"https://evil.example/", false},
      {"https://app.tolvaro.com.evil.example/", false},
      {"https://app.tolvaro.com:8443/", false},
      {"https://sub.app.tolvaro.com/", false},
      // The standard's constructor string leaves the user name and password of a text that
      // gives none as wildcards (its vectors expect "*" for them), so an address with
      // credentials is admitted like any other page of the host.
      {"https://user@app.tolvaro.com/", true},
      {"https://user:pw@app.tolvaro.com/", true},
  };
  // The bare origin and the two wildcard spellings must admit the same addresses, although their
  // pathname texts differ.
  for (const std::string& text : {base, base + "/*", base + "/**"}) {
    auto pattern = remote_pattern(text);
    ASSERT_TRUE(pattern) << text << ": " << pattern.message();
    EXPECT_EQ(pattern->protocol(), "https");
    EXPECT_EQ(pattern->hostname(), "app.tolvaro.com");
    // An empty port pattern is a literal for the scheme's default port, unlike the "*" of the user
    // name and password.
    EXPECT_EQ(pattern->port(), "");
    EXPECT_EQ(pattern->username(), "*");
    EXPECT_EQ(pattern->password(), "*");
    EXPECT_EQ(pattern->search(), "*");
    EXPECT_EQ(pattern->hash(), "*");
    for (const Case& c : cases) {
      auto url = url::parse(c.address);
      ASSERT_TRUE(url) << c.address;
      EXPECT_EQ(pattern->test(*url), c.admitted) << text << " on " << c.address;
      // The same address goes through both overloads of test(), the one for a parsed URL and the
      // one for text, and each must give the listed answer.
      EXPECT_EQ(pattern->test(MatchInput{c.address, std::nullopt, std::nullopt}), c.admitted)
          << text << " on " << c.address;
    }
  }
  EXPECT_EQ(remote_pattern(base)->pathname(), "*");
  EXPECT_EQ(remote_pattern(base + "/*")->pathname(), "/*");
  EXPECT_EQ(remote_pattern(base + "/**")->pathname(), "/**");
}

TEST(UrlPatternRemote, ConstructorStringComponents) {
  auto init = parse_constructor_string("https://app.tolvaro.com/*");
  ASSERT_TRUE(init);
  Init expected;
  expected.protocol = "https";
  expected.hostname = "app.tolvaro.com";
  // The port is set to the empty text while search and hash stay unset: a host without a port
  // means the default port, but nothing was said about the later components. remote_pattern()
  // builds on this difference when it widens unset members.
  expected.port = "";
  expected.pathname = "/*";
  EXPECT_EQ(*init, expected);
  init = parse_constructor_string("https://app.tolvaro.com");
  ASSERT_TRUE(init);
  // Without any path in the text the pathname is unset rather than "/" or empty, so the rest of
  // the expected Init can be reused.
  expected.pathname.reset();
  EXPECT_EQ(*init, expected);
}

// The fast path over a parsed URL must agree with matching the URL's text, and both (which
// compare text where they can) with exec(), which always runs the expressions.
TEST(UrlPatternMatch, ParsedUrlTestAgreesWithTextTest) {
  // The patterns mix plain literals, trailing wildcards, named and regular-expression groups,
  // optional parts and a scheme without a host, so that components that can be compared as text
  // and components that need an expression both occur.
  const char* patterns[] = {"https://app.tolvaro.com/*",
                            "https://*.example.com/:a/*",
                            "http{s}?://example.com/api/*",
                            "https://example.com/(\\d+)/x",
                            "data\\:*",
                            "https://example.com/*\\?q=*#h",
                            "https://:user@example.com/**",
                            "*://*:8080/*",
                            "https://example.com/a/b",
                            "https://example.com/a/**",
                            "https://example.com//a*"};
  // Several addresses are close neighbours, such as "/a", "/a/", "/a/b", "/a/bc" and "/a/b/". They
  // sit on the border of the literal and wildcard paths above, where a comparison by prefix and an
  // expression could differ by one character or slash.
  const char* addresses[] = {"https://app.tolvaro.com/some/path?x=1#y",
                             "https://a.example.com/b/c",
                             "http://example.com/api/v1",
                             "https://example.com/api",
                             "https://example.com/api/",
                             "https://example.com/123/x",
                             "https://example.com/12a/x",
                             "data:text/plain,hi",
                             "https://example.com/p?q=1#h",
                             "https://bob@example.com/",
                             "ftp://host:8080/f",
                             "https://example.com",
                             "https://example.com/a/b",
                             "https://example.com/a/bc",
                             "https://example.com/a",
                             "https://example.com/a/",
                             "https://example.com/a/b/",
                             "https://example.com//a",
                             "https://example.com//ab/c"};
  for (const char* text : patterns) {
    auto pattern = Pattern::compile(text, std::nullopt);
    ASSERT_TRUE(pattern) << text << ": " << pattern.message();
    for (const char* address : addresses) {
      auto url = url::parse(address);
      ASSERT_TRUE(url) << address;
      // No expected answers are listed. For each pair of pattern and address the three ways of
      // matching are checked against each other.
      EXPECT_EQ(pattern->test(*url), pattern->test(MatchInput{address, std::nullopt, std::nullopt}))
          << text << " on " << address;
      EXPECT_EQ(pattern->test(*url),
                pattern->exec(MatchInput{address, std::nullopt, std::nullopt}).has_value())
          << text << " on " << address;
    }
  }
}

// Matches a path of 102400 characters, which is 12800 repeats of the 8 characters "/segment". A
// matcher that used stack for each repetition would be at risk with the repeating groups below.
TEST(UrlPatternMatch, LongPathMatchesWithoutStackTrouble) {
  std::string path;
  while (path.size() < 100 * 1024) path += "/segment";
  const std::string address = "https://app.tolvaro.com" + path + "?x=1";
  auto url = url::parse(address);
  ASSERT_TRUE(url);
  struct Case {
    const char* pathname;
    const char* group;  // the name of the group that takes the whole path after "/"
  };
  // The first six patterns give the whole path after the first slash to one group, whether by a
  // wildcard, a repeated segment or a nested repetition. The last one divides it: "seg" takes the
  // repeated segments and "last" the final one, so there is no single group to compare.
  const Case cases[] = {{"/*", "0"},
                        {"/**", "0"},
                        {"/:rest*", "rest"},
                        {"/:rest+", "rest"},
                        {"/(.*)", "0"},
                        {"/((?:segment/?)*)", "0"},
                        {"/{:seg/}*:last", nullptr}};
  for (const Case& c : cases) {
    Init init;
    // Only the pathname is set, so the other components are wildcards and the outcome depends on
    // the long path alone.
    init.pathname = c.pathname;
    auto pattern = Pattern::compile(init);
    ASSERT_TRUE(pattern) << c.pathname << ": " << pattern.message();
    EXPECT_TRUE(pattern->test(*url)) << c.pathname;
    auto result = pattern->exec(MatchInput{address, std::nullopt, std::nullopt});
    ASSERT_TRUE(result) << c.pathname;
    if (c.group != nullptr) {
      // The slash before the group is matched outside its capture, hence the comparison with the
      // path from its second character.
      EXPECT_EQ(result->pathname.groups.at(c.group), path.substr(1)) << c.pathname;
    }
  }
}

TEST(UrlPatternMatch, InitInputsAndMisuse) {
  auto pattern = Pattern::compile("https://example.com/:id", std::nullopt);
  ASSERT_TRUE(pattern);
  Init input;
  input.pathname = "/42";
  input.base_url = "https://example.com/ignored";
  auto result = pattern->exec(MatchInput{std::nullopt, std::nullopt, input});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->pathname.groups.at("id"), "42");
  // An Init with a separate base URL text is misuse: an error from match(), no match otherwise.
  const MatchInput misuse{std::nullopt, "https://example.com", input};
  EXPECT_FALSE(pattern->match(misuse));
  // test() and exec() have no way to report an error, so misuse looks like an ordinary mismatch
  // through them.
  EXPECT_FALSE(pattern->test(misuse));
  EXPECT_FALSE(pattern->exec(misuse));
  // Inputs that cannot be matched are no match, without an error.
  auto unparsable = pattern->match(MatchInput{"not a url", std::nullopt, std::nullopt});
  // Success with an empty optional is what separates unparsable text from the misuse above, where
  // match() itself fails.
  ASSERT_TRUE(unparsable);
  EXPECT_FALSE(unparsable->has_value());
  Init bad_port;
  // A port must be digits, so this Init cannot be turned into a URL to match.
  bad_port.port = "port";
  EXPECT_FALSE(pattern->test(MatchInput{std::nullopt, std::nullopt, bad_port}));
}

// Eight threads share one compiled pattern and check their own captures, which would get mixed up
// if matches shared working storage.
TEST(UrlPatternMatch, ConcurrentMatchesOfOnePattern) {
  auto pattern = Pattern::compile("https://:sub.example.com/:id(\\d+)/*", std::nullopt);
  ASSERT_TRUE(pattern);
  // Confirms that the pattern really contains a regular-expression group, so the threads exercise
  // the expression matcher.
  ASSERT_TRUE(pattern->has_regexp_groups());
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop changes it while earlier threads
    // run; everything else is shared by reference.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // The ids of the threads do not overlap: thread 3 uses 30000 to 31999 and thread 4 starts
        // at 40000. A capture taken from another thread's match therefore shows up as a mismatch.
        const std::string id = std::to_string(t * 10000 + i);
        auto result = pattern->exec(
            MatchInput{"https://s" + id + ".example.com/" + id + "/x", std::nullopt, std::nullopt});
        if (!result || result->pathname.groups.at("id") != id ||
            result->hostname.groups.at("sub") != "s" + id) {
          ++mismatches;
        }
      }
    });
  }
  // Joining must come before the count is read and before pattern goes out of scope, since the
  // threads hold references to both. Destroying a thread that is still joinable would also end the
  // process.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// test() of a parsed URL against a remote pattern runs on every page call, so it must cost
// clearly less than parsing that URL.
// Testing a parsed address and testing its text agree. How much cheaper the parsed test is than a
// parse is a figure of check_call_bench, not of a test.
TEST(UrlPatternMatch, ParsedUrlTestAgreesWithTheTextTest) {
  auto pattern = Pattern::compile("https://app.tolvaro.com/*", std::nullopt);
  ASSERT_TRUE(pattern);
  // Covers a full address, one without a path, one with another host and one with another scheme,
  // so both matches and mismatches are compared.
  for (const char* address : {"https://app.tolvaro.com/some/path?x=1#y", "https://app.tolvaro.com",
                              "https://other.tolvaro.com/some/path", "http://app.tolvaro.com/"}) {
    auto url = url::parse(address);
    ASSERT_TRUE(url) << address;
    EXPECT_EQ(pattern->test(*url), pattern->test(MatchInput{address, std::nullopt, std::nullopt}))
        << address;
  }
}

TEST(UrlPatternCompile, Errors) {
  // After the relative text come an unclosed group, a repeated group name, an escape that the "v"
  // flag forbids, a doubled quantifier, a repeated name inside one expression and a space in the
  // host. Each must fail while compiling, not later while matching.
  const char* bad[] = {"/foo",  // relative without a base URL
                       "https://a.com/(",
                       "https://a.com/:id/:id",
                       "https://a.com/(\\m)",
                       "https://a.com/([a-z]**)",
                       "https://a.com/((?<n>x)(?<n>y))",
                       "https://bad host/"};
  for (const char* text : bad) {
    auto pattern = Pattern::compile(text, std::nullopt);
    EXPECT_FALSE(pattern) << text;
    if (!pattern) {
      EXPECT_FALSE(pattern.message().empty());
    }
  }
  EXPECT_FALSE(Pattern::compile("/foo", "not a url"));
  // The same relative text compiles once a valid base URL is given, which shows that the first
  // entry above fails for want of a base.
  EXPECT_TRUE(Pattern::compile("/foo", "https://example.com"));
}

// A literal port is dropped only when it is the default port of the pattern's own protocol.
TEST(UrlPatternCompile, LiteralPortsKeepOtherSchemesDefaults) {
  struct Case {
    const char* text;
    const char* port;
  };
  // Leading zeros are removed before the comparison, so "0443" under https becomes 443 and is
  // dropped. "443*" and "*443" are not plain literals and stay as written. The default of wss is
  // 443, so 80 is kept there, and a scheme with no default keeps any port.
  const Case cases[] = {
      {"http://127.0.0.1:443/*", "443"},
      {"http://127.0.0.1:80/*", ""},
      {"https://h:443/*", ""},
      {"https://h:443*", "443*"},
      {"https://h:*443", "*443"},
      {"wss://h:80/*", "80"},
      {"ftp://h:21/*", ""},
      {"tolvaro://h:443/*", "443"},
      {"https://h:0443/*", ""},
      {"http://h:0080/*", ""},
  };
  for (const Case& c : cases) {
    auto pattern = Pattern::compile(c.text, std::nullopt);
    ASSERT_TRUE(pattern) << c.text << ": " << pattern.message();
    EXPECT_EQ(pattern->port(), c.port) << c.text;
  }
  // The same rule must hold when the port arrives in an Init instead of a constructor string; the
  // second check changes nothing but the protocol.
  Init init;
  init.protocol = "http";
  init.port = "443";
  EXPECT_EQ(Pattern::compile(init)->port(), "443");
  init.protocol = "https";
  EXPECT_EQ(Pattern::compile(init)->port(), "");
}

// Every group is a capture group of the expression; a pattern with more than PCRE2 can take
// fails as soon as the parse sees that, with a clear error.
TEST(UrlPatternCompile, GroupCountHasALimit) {
  // Each way of writing a group, as a wildcard, an expression or a name, has to run into the same
  // limit.
  for (const char* unit : {"*", "(a)", ":a"}) {
    // The 300 KiB of text hold well over 65535 groups: "(a)" takes three characters and gives
    // about 102000, and stars give about 153000 even though every second one is read as a
    // modifier.
    std::string text = "https://h/";
    while (text.size() < 300 * 1024) text += std::string(unit) + (unit[0] == ':' ? "b/" : "");
    if (unit[0] == ':') {
      // Named groups need names of their own.
      text = "https://h/";
      // Numbered names keep the text from failing early on a duplicate name, which would hide the
      // limit. They are longer, so this text grows to 1200 KiB, which makes roughly 148000 groups.
      for (int i = 0; text.size() < 1200 * 1024; ++i) text += ":n" + std::to_string(i) + "/";
    }
    auto pattern = Pattern::compile(text, std::nullopt);
    ASSERT_FALSE(pattern) << unit;
    // Checks the wording because such a text could also fail for other reasons. The printed
    // message is cut to 200 characters to keep the log readable.
    EXPECT_NE(pattern.message().find("more than 65535 groups"), std::string::npos)
        << unit << ": " << pattern.message().substr(0, 200);
  }
}

}  // namespace

namespace detail {
namespace {

// Token lists written as "type:value" items; "error" for a failed strict tokenizing.
std::string describe_tokens(std::string_view input, Policy policy) {
  auto tokens = tokenize(input, policy);
  if (!tokens) return "error";
  // The array is indexed by the numeric value of the token type, so its order must follow the
  // enumeration. Reordering or inserting a type without changing this list gives wrong names or
  // reads past the end.
  static const char* const kNames[] = {"open",    "close",    "regexp",   "name", "char",
                                       "escaped", "modifier", "asterisk", "end",  "invalid"};
  std::string out;
  for (const Token& token : *tokens) {
    if (!out.empty()) out += " ";
    out += kNames[static_cast<int>(token.type)];
    // A token with empty text, such as the end token, is written by its type alone. An escaped
    // colon appears as "escaped::", which is the type, the separator and then the colon itself.
    if (!token.value.empty()) out += ":" + std::string(token.value);
  }
  return out;
}

TEST(UrlPatternTokenizer, StrictAndLenientPolicies) {
  struct Case {
    const char* input;
    const char* strict;
    // A null pointer means that the lenient policy must give the same tokens as the strict one.
    const char* lenient;
  };
  // Where strict tokenizing fails, lenient tokenizing marks one character as invalid and resumes
  // right after it. In "(a(b))" a capturing group inside an expression is not allowed, so the
  // first "(" is invalid, "a" is a plain character, the inner "(b)" is then read as an expression
  // of its own, and the last ")" is a character.
  const Case cases[] = {
      {"/:id(\\d+)?", "char:/ name:id regexp:\\d+ modifier:? end", nullptr},
      {"{a}*", "open:{ char:a close:} asterisk:* end", nullptr},
      {"\\:x", "escaped:: char:x end", nullptr},
      {":caf\u00e9", "name:caf\u00e9 end", nullptr},
      {"(a(?:b))", "regexp:a(?:b) end", nullptr},
      {"(", "error", "invalid:( end"},
      {"a\\", "error", "char:a invalid:\\ end"},
      {":1", "error", "invalid:: char:1 end"},
      {"()", "error", "invalid:( char:) end"},
      {"(?x)", "error", "invalid:( modifier:? char:x char:) end"},
      {"(a(b))", "error", "invalid:( char:a regexp:b char:) end"},
      {"(\u00e9)", "error", "invalid:( char:\u00e9 char:) end"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe_tokens(c.input, Policy::Strict), c.strict) << c.input;
    EXPECT_EQ(describe_tokens(c.input, Policy::Lenient), c.lenient ? c.lenient : c.strict)
        << c.input;
  }
}

TEST(UrlPatternParser, RegexpNamesAndPatternText) {
  struct Case {
    const char* input;
    PatternOptions options;
    const char* regexp;
    // Holds one name per capture group, in the order of the groups in the expression. Unnamed
    // groups are numbered from "0".
    std::vector<std::string> names;
    const char* pattern;
  };
  // In "/:a+" the slash before the name is its prefix and also joins the repeats, so one capture
  // holds the whole of "x/y/z". The braces of "{a}?" produce a non-capturing group and therefore
  // no name. In "{:a}b" the braces must survive in the pattern text, since ":ab" would be read as
  // a single name.
  const Case cases[] = {
      {"/:id", pathname_options(), "^(?:\\/([^\\/]+?))$", {"id"}, "/:id"},
      {"/*?", pathname_options(), "^(?:\\/(.*))?$", {"0"}, "/*?"},
      {"/:a+", pathname_options(), "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))$", {"a"}, "/:a+"},
      {"{a}?b:x+", default_options(), "^(?:a)?b((?:[^]+?)+)$", {"x"}, "{a}?b:x+"},
      {"*.:d(\\d+)", hostname_options(), "^(.*)\\.(\\d+)$", {"0", "d"}, "*.:d(\\d+)"},
      {"{:a}b", default_options(), "^([^]+?)b$", {"a"}, "{:a}b"},
  };
  // Stands in for the canonicalising step of a component and leaves literal text as it is, so the
  // expected strings depend on the parser and the generators alone.
  const EncodingCallback identity = [](std::string_view text) -> Result<std::string> {
    return std::string(text);
  };
  for (const Case& c : cases) {
    auto parts = parse_pattern_string(c.input, c.options, identity);
    ASSERT_TRUE(parts) << c.input << ": " << parts.message();
    const RegexpAndNames generated = generate_regexp_and_names(*parts, c.options);
    EXPECT_EQ(generated.regexp, c.regexp) << c.input;
    EXPECT_EQ(generated.names, c.names) << c.input;
    // In all the cases listed the regenerated text equals the input, so the parsed parts lose
    // nothing that the text expressed.
    EXPECT_EQ(generate_pattern_string(*parts, c.options), c.pattern) << c.input;
  }
}

TEST(UrlPatternRegex, JavaScriptMeaningInPcre2) {
  struct Case {
    const char* source;
    const char* subject;
    bool matches;
    // Has a default so that only the rows that test the "i" flag need to name it.
    bool ignore_case = false;
  };
  const Case cases[] = {
      {"^\\d$", "5", true},
      {"^\\d$", "\u0663", false},  // JavaScript's \d is ASCII only
      {"^\\w$", "\u00e9", false},
      {"^\\s$", "\ufeff", true},
      {"^\\s$", "\u0085", false},
      {"^.$", "\u0085", true},
      {"^.$", "\n", false},
      {"^.$", "\u2028", false},
      {"^\\v$", "\x0b", true},
      {"^\\v$", "\n", false},
      {"^a$", "a\n", false},
      {"^[^]$", "\n", true},
      {"^[]$", "", false},
      {"^[[a-z]--[aeiou]]+$", "bcd", true},
      {"^[[a-z]--[aeiou]]+$", "bad", false},
      {"^[\\p{L}&&\\p{ASCII}]$", "e", true},
      {"^[\\p{L}&&\\p{ASCII}]$", "\u00e9", false},
      {"^[\\q{abc|d}x]$", "abc", true},
      {"^[\\q{abc|d}x]$", "ab", false},
      {"^[\\q{ab|cd|e}--\\q{cd}]$", "ab", true},
      {"^[\\q{ab|cd|e}--\\q{cd}]$", "cd", false},
      {"^[\\q{ab|cd|e}--[a-d]]$", "e", true},
      {"^[\\q{ab|cd|e}&&\\q{cd|e}]$", "cd", true},
      {"^[\\q{ab|cd|e}&&\\q{cd|e}]$", "ab", false},
      {"^[\\p{RGI_Emoji}--\\q{\\u{1F1E9}\\u{1F1EA}}]$", "\U0001F1E9\U0001F1EA", false},
      {"^\\p{RGI_Emoji}$", "\U0001F1E9\U0001F1EA", true},
      {"^\\p{RGI_Emoji}$", "\U0001F469\u200D\U0001F4BB", true},
      {"^[\\p{RGI_Emoji}a]$", "a", true},
      {"^\\p{Basic_Emoji}$", "x", false},
      {"^[^[^a]]$", "a", true},
      {"^\\u{1F600}$", "\U0001F600", true},
      {"^\\uD83D\\uDE00$", "\U0001F600", true},
      {"^\\p{Script=Greek}+$", "\u03b1\u03b2", true},
      {"^\\p{Lu}$", "a", false},
      {"^\\bfoo\\b$", "foo", true},
      {"^(a)\\1$", "aa", true},
      {"^(?<n>a)\\k<n>$", "aa", true},
      {"^(?<n>a)\\k<n>$", "ab", false},
      {"^\\k<n>(?<n>a)$", "a", true},
      {"^(?<caf\u00e9>a)(b)\\2$", "abb", true},
      {"^(?i:a)b$", "Ab", true},
      {"^(?i:a)b$", "AB", false},
      {"^(?i:\\p{Lu})$", "a", true},
      {"^(?-i:\\p{Lu})$", "a", false, true},
      {"^(?s:.)$", "\n", true},
      {"^(?s-i:.)$", "\n", true, true},
      {"^a(?m:$)\n(?m:^)b$", "a\nb", true},
      {"^a$\nb$", "a\nb", false},
      {"^(?m:a$)$", "a", true},
      {"^k$", "\u212a", true, true},
      // With the "i" flag a property class takes every case form of its members.
      {"^\\p{Lu}$", "a", true, true},
      {"^\\p{Ll}$", "A", true, true},
      {"^\\p{Lu}$", "1", false, true},
      {"^[\\p{Lu}]$", "\u00e9", true, true},
      {"^\\p{Script=Greek}$", "\u03a3", true, true},
      {"^\\P{Lu}$", "a", true, true},
      {"^\\P{Lu}$", "A", true, true},
      // A back-reference to a group that took no part matches the empty text, however often it
      // is repeated.
      {"^(?:(a)|b)\\1+$", "b", true},
      {"^(?:(a)|b)\\1{2,3}c$", "bc", true},
      {"^(?:(a)|b)\\1*$", "b", true},
      {"^(?:(a)|b)\\1+$", "aa", true},
      {"^(?:(a)|b)\\1+$", "ab", false},
      {"^\\1+(a)$", "a", true},
      {"^[^k]$", "K", false, true},
  };
  for (const Case& c : cases) {
    auto regex = Regex::compile(c.source, c.ignore_case);
    // Every source in the table must compile, including those that are expected not to match, so a
    // false answer is never a disguised compile error.
    ASSERT_TRUE(regex) << c.source << ": " << regex.message();
    EXPECT_EQ(regex->match(c.subject), c.matches) << c.source << " on " << c.subject;
  }
}

TEST(UrlPatternRegex, EmptyRepetitionLeavesGroupUndefined) {
  // The first group takes all of "foobar", leaving the second nothing to consume. JavaScript
  // discards an optional repetition that matched empty text and leaves its group undefined,
  // whereas PCRE2 on its own would report an empty capture.
  auto regex = Regex::compile("^(.*)(.*)?$", false);
  ASSERT_TRUE(regex);
  std::vector<std::optional<std::string_view>> groups;
  ASSERT_TRUE(regex->match("foobar", &groups));
  // The whole match is not among the groups: index 0 is the first capture.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0], "foobar");
  EXPECT_EQ(groups[1], std::nullopt);
  // A repetition that can consume something still does.
  regex = Regex::compile("^(a*?)?b$", false);
  ASSERT_TRUE(regex);
  ASSERT_TRUE(regex->match("ab", &groups));
  // The lazy "a*?" first tries to take nothing, but "b" does not follow at that position, so it
  // has to extend to "a". The capture must then be kept.
  EXPECT_EQ(groups[0], "a");
}

TEST(UrlPatternRegex, RejectsWhatJavaScriptOrPcre2CannotTakeAlike) {
  // Syntax errors of JavaScript with the "v" flag.
  const char* bad[] = {"\\m",
                       "a**",
                       "{",
                       "a{2,1}",
                       "(?<n>a)(?<n>b)",
                       "\\k<n>",
                       "(?<1n>a)",
                       "[^\\q{ab}]",
                       "\\p{Foo}",
                       "\\P{RGI_Emoji}",
                       "[^\\p{RGI_Emoji}]",
                       "(?=a)*",
                       "a{65536}",
                       "[a-\\d]",
                       "\\1",
                       "(?ii:a)",
                       "(?-:a)",
                       "(?x:a)",
                       "[a&&&b]",
                       "[(]",
                       "]",
                       "\\c1",
                       "\\01",
                       "[a--b c]",
                       "(?:a"};
  for (const char* source : bad) {
    // The second argument leaves case sensitivity on; all of these sources have to fail for their
    // syntax, without a subject being matched.
    auto regex = Regex::compile(source, false);
    EXPECT_FALSE(regex) << source;
  }
  // What PCRE2 cannot match as JavaScript means it (see urlpattern_jsregex.cpp).
  for (const char* source : {"(?<=a+)b", "\\uD800", "(?<n>a)|(?<n>b)"}) {
    // The first needs a lookbehind of unlimited length, the second names half of a surrogate pair,
    // which UTF-8 text cannot hold, and the third repeats a name in two alternatives. They must be
    // refused while compiling so that no pattern matches with a different meaning.
    EXPECT_FALSE(Regex::compile(source, false)) << source;
  }
}

TEST(UrlPatternRegex, NestingHasALimit) {
  // Builds a source with the given nesting around a single "a": depth 2 with "(?:" and ")" gives
  // "(?:(?:a))".
  auto nested = [](int depth, const char* open, const char* close) {
    std::string source;
    for (int i = 0; i < depth; ++i) source += open;
    source += "a";
    for (int i = 0; i < depth; ++i) source += close;
    return source;
  };
  // Groups, lookaheads and nested classes are separate constructs, and each has to count towards
  // the limit.
  for (auto [open, close] : {std::pair{"(?:", ")"}, std::pair{"(?=", ")"}, std::pair{"[", "]"}}) {
    EXPECT_TRUE(Regex::compile(nested(90, open, close), false)) << open;
    // 101 is just past the limit of 100 that the message names. The very deep sources must end in
    // the same message, so the depth has to be checked on the way down, before recursion could use
    // up the stack.
    for (int depth : {101, 20000, 200000}) {
      auto regex = Regex::compile(nested(depth, open, close), false);
      ASSERT_FALSE(regex) << open << " " << depth;
      EXPECT_NE(regex.message().find("nest more than 100 deep"), std::string::npos)
          << regex.message().substr(0, 200);
    }
  }
  // Through a whole URL pattern too.
  auto pattern = Pattern::compile("https://h/(" + nested(20000, "(?:", ")") + ")", std::nullopt);
  ASSERT_FALSE(pattern);
  // The message of the expression compiler has to come through Pattern::compile, so that the
  // author of a pattern sees the actual cause.
  EXPECT_NE(pattern.message().find("nest more than 100 deep"), std::string::npos);
}

}  // namespace
}  // namespace detail
}  // namespace platform::urlpattern
