// Copyright Tolvaro. Tests of the URL parser: the web-platform-tests vectors and our own cases.
#include "platform/base/url.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "tests/unit/base/wpt_vectors.h"

namespace platform::url {
namespace {

using nlohmann::json;

using testing::load_wpt_vectors;

std::string getter(const Url& url, const std::string& name) {
  if (name == "href") return url.serialize();
  if (name == "protocol") return url.protocol();
  if (name == "username") return url.username;
  if (name == "password") return url.password;
  if (name == "host") return url.host_text();
  if (name == "hostname") return url.hostname();
  if (name == "port") return url.port_text();
  if (name == "pathname") return url.pathname();
  if (name == "search") return url.search();
  if (name == "hash") return url.hash();
  return url.origin();
}

// Runs one case; returns a description of the first mismatch, or "".
std::string check_url_case(const json& test) {
  const std::string input = test["input"];
  std::optional<Url> base;
  if (test.contains("base") && test["base"].is_string()) {
    Result<Url> parsed_base = parse(test["base"].get<std::string>());
    if (!parsed_base) return "base does not parse: " + parsed_base.message();
    base = *parsed_base;
  }
  Result<Url> url = parse(input, base ? &*base : nullptr);
  if (test.value("failure", false)) {
    return url ? "parsed as " + url->serialize() + " but should fail" : "";
  }
  if (!url) return "failed: " + url.message();
  for (const char* name : {"href", "protocol", "username", "password", "host", "hostname", "port",
                           "pathname", "search", "hash", "origin"}) {
    if (!test.contains(name)) continue;
    std::string expected = test[name];
    std::string actual = getter(*url, name);
    if (actual != expected) return std::string(name) + " is " + actual + ", expected " + expected;
  }
  return "";
}

TEST(UrlWpt, UrlTestData) {
  std::optional<json> vectors = load_wpt_vectors("urltestdata.json");
  if (!vectors) GTEST_SKIP() << "no web-platform-tests data at " << TOLVARO_WPT_DIR;
  int passed = 0;
  for (const json& test : *vectors) {
    if (!test.is_object()) continue;
    std::string mismatch = check_url_case(test);
    if (mismatch.empty()) {
      ++passed;
    } else {
      ADD_FAILURE() << "input " << test["input"].dump() << " base " << test.value("base", json())
                    << ": " << mismatch;
    }
  }
  std::cout << "urltestdata: " << passed << " passed\n";
}

// Host cases that ICU's UTS 46 data decide differently from the vectors, keyed by the expected
// output (every spelling of one name shares it). Debian 12's ICU carries Unicode 15.0; the
// vectors follow UTS 46 for Unicode 16, and each reason names the change between the two. A
// case is only counted as skipped when it fails, and every entry must still fail somewhere.
const char* const kUts46ForUnicode151 = "UTS 46 for Unicode 15.1 maps U+1E9E to \"\u00DF\"";
const char* const kCapitalsMapped =
    "UTS 46 for Unicode 16 maps capitals it disallowed before to their small letters "
    "(Georgian U+10A0-U+10C5, U+04C0, U+2132, U+2183)";
const char* const kNowIgnored =
    "UTS 46 for Unicode 16 ignores code points it disallowed before (Hangul fillers U+115F, "
    "U+1160, U+FFA0, Khmer U+17B4, format controls U+180E, U+206B, U+1D175)";
const char* const kCompatibilityIdeographs =
    "UTS 46 for Unicode 16 maps the CJK compatibility ideographs U+2F868, U+2F874, U+2F91F, "
    "U+2F95F, U+2F9BF, which it disallowed before";
const char* const kNewCodePoints = "code points assigned after Unicode 15.0 (U+32931, U+32B9A)";

const std::map<std::string, const char*> kSkippedHostCases = {
    {"xn--fa-hia.de", kUts46ForUnicode151},
    {"xn--zca.com", kUts46ForUnicode151},
    {"xn--zca.foo.com", kUts46ForUnicode151},
    {"xn--s5a.com", kCapitalsMapped},
    {"xn--r5g.com", kCapitalsMapped},
    {"lookout.net", kNowIgnored},
    {"xn--snl.com", kCompatibilityIdeographs},
    {"..xn--hdh782b", kCapitalsMapped},
    {"ss.xn--lgd921mvv0m", kCapitalsMapped},
    {"xn--2kj7565l.xn--gdh", kCapitalsMapped},
    {"xn--3xa403s.xn--epb", kCapitalsMapped},
    {"xn--4xa203s.xn--epb", kCapitalsMapped},
    {"xn--6-8cb7433a2ba.xn--ss-2vq", kCapitalsMapped},
    {"xn--6-8cb7433a2ba.xn--zca894k", kCapitalsMapped},
    {"xn--de6h.xn--37e857h", kCapitalsMapped},
    {"xn--dlj.xn--ss-jbe65aw27i", kCapitalsMapped},
    {"xn--dlj.xn--zca912alh227g", kCapitalsMapped},
    {"xn--fc9a.xn----qmg097k469k", kCapitalsMapped},
    {"xn--hva754s.", kCapitalsMapped},
    {"xn--hzb.xn--ukj4430l", kCapitalsMapped},
    {"xn--ilj.xn--3xa", kCapitalsMapped},
    {"xn--ilj.xn--4xa", kCapitalsMapped},
    {"xn--ilj2659d.xn--5-dug9054m", kCapitalsMapped},
    {"xn--jbf911clb.xn----p9j493ivi4l", kCapitalsMapped},
    {"xn--p9ut19m.xn----mck373i", kCapitalsMapped},
    {"xn--pt9c.xn--0kjya", kCapitalsMapped},
    {"xn--s5a04sn4u297k.xn--2e1b", kCapitalsMapped},
    {"xn--skjy82u.xn--gdh", kCapitalsMapped},
    {"xn--ss-4epx629f.xn--ifh802b6a", kCapitalsMapped},
    {"xn--u4e969b.xn--1ch", kCapitalsMapped},
    {"xn--zca.xn--lgd921mvv0m", kCapitalsMapped},
    {".xn----938f", kNowIgnored},
    {".xn--91-030c1650n.", kNowIgnored},
    {"xn--my8h.", kNowIgnored},
    {"xn--skb.xn--g9e", kNowIgnored},
    {"xn--snl253bgitxhzwu2arn60c", kCompatibilityIdeographs},
    {"xn--20-9802c.xn--0w5a.xn--1-eg4e.", kNewCodePoints},
    {"xn--9-i0j5967eg3qz.ss", kNewCodePoints},
};

// Runs host vectors ({"input", "output"} objects, "output" null for a failure) through the host
// parser of a special URL; adds the skip entries it used to `used_skips`.
void check_host_vectors(const json& vectors, const char* name, std::set<std::string>& used_skips) {
  int passed = 0, skipped = 0;
  for (const json& test : vectors) {
    if (!test.is_object()) continue;
    const std::string input = test["input"];
    if (input.empty()) continue;  // an empty host is an error of its own in a URL
    const json& output = test["output"];
    Result<Host> host = parse_host(input, false);
    if (output.is_null() ? !host.ok() : (host.ok() && host->text == output.get<std::string>())) {
      ++passed;
    } else if (output.is_string() && kSkippedHostCases.contains(output)) {
      ++skipped;
      used_skips.insert(output);
    } else {
      ADD_FAILURE() << name << ": " << test.dump() << " gave "
                    << (host ? host->text : host.message());
    }
  }
  std::cout << name << ": " << passed << " passed, " << skipped << " skipped\n";
}

// IdnaTestV2.json holds the UTS 46 conformance cases that apply to URLs, toascii.json further
// cases of the URL Standard's domain to ASCII.
TEST(UrlWpt, HostVectors) {
  std::set<std::string> used_skips;
  for (const char* name : {"IdnaTestV2.json", "toascii.json"}) {
    std::optional<json> vectors = load_wpt_vectors(name);
    if (!vectors) GTEST_SKIP() << "no " << name << " at " << TOLVARO_WPT_DIR;
    check_host_vectors(*vectors, name, used_skips);
  }
  for (const auto& [output, reason] : kSkippedHostCases) {
    EXPECT_TRUE(used_skips.contains(output)) << output << " (" << reason << ") passes now";
  }
}

// Addresses the program itself relies on: its hosted origin, loopback test servers, its own
// scheme, and the error texts callers show.
struct ParseCase {
  const char* input;
  const char* base;
  const char* href;  // nullptr when parsing must fail
  const char* error_or_origin;
};

TEST(UrlParse, OwnCases) {
  const ParseCase cases[] = {
      {"https://app.tolvaro.com", nullptr, "https://app.tolvaro.com/", "https://app.tolvaro.com"},
      {"https://app.tolvaro.com/", nullptr, "https://app.tolvaro.com/", "https://app.tolvaro.com"},
      {"/", "https://app.tolvaro.com", "https://app.tolvaro.com/", "https://app.tolvaro.com"},
      {"settings?tab=1", "https://app.tolvaro.com/a/b", "https://app.tolvaro.com/a/settings?tab=1",
       "https://app.tolvaro.com"},
      {"https://APP.Tolvaro.COM:443/some/path?x=1#y", nullptr,
       "https://app.tolvaro.com/some/path?x=1#y", "https://app.tolvaro.com"},
      {"tolvaro://A/b c", nullptr, "tolvaro://A/b%20c", "null"},
      {"TOLVARO://A/b c", nullptr, "tolvaro://A/b%20c", "null"},
      {"http://127.0.0.1:8080/fixture", nullptr, "http://127.0.0.1:8080/fixture",
       "http://127.0.0.1:8080"},
      {"http://127.0.0.1:80/", nullptr, "http://127.0.0.1/", "http://127.0.0.1"},
      {"https://127.1:8443", nullptr, "https://127.0.0.1:8443/", "https://127.0.0.1:8443"},
      {"http://[::1]:8080/", nullptr, "http://[::1]:8080/", "http://[::1]:8080"},
      {"https://b\xC3\xBC"
       "cher.example/\xC3\xBC?\xC3\xBC#\xC3\xBC",
       nullptr, "https://xn--bcher-kva.example/%C3%BC?%C3%BC#%C3%BC",
       "https://xn--bcher-kva.example"},
      {"https://x/\xFF\xC3", nullptr, "https://x/%EF%BF%BD%EF%BF%BD", "https://x"},
      {"blob:https://app.tolvaro.com/id", nullptr, "blob:https://app.tolvaro.com/id",
       "https://app.tolvaro.com"},
      {"app/page", nullptr, nullptr, "relative URL without a base"},
      {"", nullptr, nullptr, "relative URL without a base"},
      {"page", "mailto:x@example.com", nullptr, "relative URL with a base that cannot be a base"},
      {"https://user@/", nullptr, nullptr, "empty host"},
      {"https:///", nullptr, nullptr, "empty host"},
      {"https://x:65536/", nullptr, nullptr, "invalid port number"},
      {"https://x:8o/", nullptr, nullptr, "invalid port number"},
      {"https://256.0.0.1/", nullptr, nullptr, "invalid IPv4 address"},
      {"https://1.2.3.4.5/", nullptr, nullptr, "invalid IPv4 address"},
      {"https://[::1/", nullptr, nullptr, "invalid IPv6 address"},
      {"https://[1:2:3:4:5:6:7:8:9]/", nullptr, nullptr, "invalid IPv6 address"},
      {"https://exa%20mple.com/", nullptr, nullptr, "invalid domain character"},
      // An all-ASCII domain is only lower-cased; "xn--a" is checked where UTS 46 runs.
      {"https://xn--a.com/", nullptr, "https://xn--a.com/", "https://xn--a.com"},
      {"https://xn--a.\xC3\x9F/", nullptr, nullptr, "invalid international domain name"},
      {"https://a\xE2\x80\x8C"
       "b.com/",
       nullptr, nullptr, "invalid international domain name"},
      {"tolvaro://a<b/", nullptr, nullptr, "invalid host character"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.input);
    std::optional<Url> base;
    if (c.base) base = *parse(c.base);
    Result<Url> url = parse(c.input, base ? &*base : nullptr);
    if (c.href == nullptr) {
      ASSERT_FALSE(url.ok()) << url->serialize();
      EXPECT_EQ(url.message(), c.error_or_origin);
    } else {
      ASSERT_TRUE(url.ok()) << url.message();
      EXPECT_EQ(url->serialize(), c.href);
      EXPECT_EQ(url->origin(), c.error_or_origin);
      // The serialisation parses back to the same record.
      Result<Url> again = parse(url->serialize());
      ASSERT_TRUE(again.ok());
      EXPECT_EQ(*again, *url);
    }
  }
}

// Cases where the URL Standard's UTS 46 options or its newer rules decide differently from
// IDNA2008 or from the rules of earlier years; `href` is nullptr when parsing must fail.
TEST(UrlParse, StandardOptionsAndRuleChanges) {
  std::string long_label;
  for (int i = 0; i < 70; ++i) long_label += "\xC3\xA9";
  struct Case {
    std::string input;
    std::optional<std::string> href;  // std::nullopt when parsing must fail
  };
  const Case cases[] = {
      // UseSTD3ASCIIRules false: symbols and punctuation that IDNA2008 refuses.
      {"http://\u00a1/", "http://xn--7a/"},
      {"http://\u2603/", "http://xn--n3h/"},
      // VerifyDnsLength false: no 63-octet limit on a label, nor 253 on the name.
      {"http://" + long_label + "/",
       "http://xn--9caaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"},
      {"http://" + std::string(300, 'a') + ".\xC3\xA9/",
       "http://" + std::string(300, 'a') + ".xn--9ca/"},
      // CheckBidi covers the whole domain: "1" breaks the rule once a label is right-to-left.
      {"http://1.\u05d0/", std::nullopt},
      {"http://a.\u05d0/", "http://a.xn--4db/"},
      {"http://\u05d0.\u05d1/", "http://xn--4db.xn--5db/"},
      // Mapping comes before the "xn--" test: a full-width "z" makes an A-label.
      {"http://xn--\uff5aca/", "http://xn--zca/"},
      // CheckHyphens false, with "+" in the label.
      {"http://-+\u00e9/", "http://xn---+-cja/"},
      {"http://-\u00e9-/", "http://xn-----bja/"},
      // A label that maps to "xn--" and non-ASCII is not Punycode, and is not encoded again.
      {"http://x\uff4e--\u00e9/", std::nullopt},
      // "^" is in the path percent-encode set.
      {"http://h/a^b", "http://h/a%5Eb"},
      {"sc://h/a^b", "sc://h/a%5Eb"},
      // In an opaque path, a space right before "?" or "#" is written "%20".
      {"sc:a #f", "sc:a%20#f"},
      {"sc:a  ?q", "sc:a %20?q"},
      {"sc:a b", "sc:a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Result<Url> url = parse(c.input);
    if (!c.href) {
      EXPECT_FALSE(url.ok()) << url->serialize();
    } else {
      ASSERT_TRUE(url.ok()) << url.message();
      EXPECT_EQ(url->serialize(), *c.href);
    }
  }
}

TEST(UrlParse, Components) {
  Result<Url> url = parse("https://me:secret@app.tolvaro.com:8443/some/path?x=1#y");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->protocol(), "https:");
  EXPECT_EQ(url->username, "me");
  EXPECT_EQ(url->password, "secret");
  EXPECT_EQ(url->host_text(), "app.tolvaro.com:8443");
  EXPECT_EQ(url->hostname(), "app.tolvaro.com");
  EXPECT_EQ(url->port_text(), "8443");
  EXPECT_EQ(url->pathname(), "/some/path");
  EXPECT_EQ(url->search(), "?x=1");
  EXPECT_EQ(url->hash(), "#y");
  EXPECT_EQ(url->serialize(true), "https://me:secret@app.tolvaro.com:8443/some/path?x=1");
  EXPECT_EQ((std::vector<std::string>{"some", "path"}), url->path);
  ASSERT_TRUE(url->host.has_value());
  EXPECT_EQ(url->host->kind, HostKind::Domain);

  Result<Url> opaque = parse("mailto:someone@example.com?subject=hi");
  ASSERT_TRUE(opaque.ok());
  EXPECT_TRUE(opaque->has_opaque_path);
  EXPECT_EQ(opaque->pathname(), "someone@example.com");
  EXPECT_FALSE(opaque->host.has_value());
  EXPECT_EQ(opaque->origin(), "null");
}

// The entry points that the URL Pattern engine and setters use.
struct OverrideCase {
  const char* url;  // nullptr for a new, empty URL record
  const char* input;
  State state;
  bool ok;
  const char* href;  // the serialisation afterwards (when ok)
};

TEST(UrlParse, StateOverrides) {
  const OverrideCase cases[] = {
      {"https://x", "8080", State::Port, true, "https://x:8080/"},
      {"https://x:8080", "443", State::Port, true, "https://x/"},
      {"https://x", "8080abc", State::Port, true, "https://x:8080/"},
      {"https://x", "99999", State::Port, false, nullptr},
      {"https://x", "abc", State::Port, false, nullptr},
      {"https://x/p", "Example.COM", State::Hostname, true, "https://example.com/p"},
      {"https://x/p", "a.b#c", State::Hostname, true, "https://a.b/p"},
      {"https://x/p", "a:1", State::Hostname, false, nullptr},
      {"https://x/p", "a b", State::Hostname, false, nullptr},
      {"https://x/p", "new.host:81", State::Host, true, "https://new.host:81/p"},
      {"http://x/", "https:", State::SchemeStart, true, "https://x/"},
      {"http://x/", "tolvaro:", State::SchemeStart, true, "http://x/"},  // special stays special
      {"http://x:443/", "https:", State::SchemeStart, true, "https://x/"},
      {"tolvaro://h", "b c/d?e#f", State::PathStart, true, "tolvaro://h/b%20c/d%3Fe%23f"},
      {"tolvaro:/a", "//x", State::PathStart, true, "tolvaro:/.//x"},
      {"https://x/", "a b/../c", State::PathStart, true, "https://x/c"},
      {"https://x/?", "b c#d'", State::Query, true, "https://x/?b%20c%23d%27"},
      {"tolvaro://x/?", "b c#d'", State::Query, true, "tolvaro://x/?b%20c%23d'"},
      {"https://x/#", "a b#c", State::Fragment, true, "https://x/#a%20b#c"},
      {nullptr, "Example.com", State::Hostname, true, "://Example.com"},
      {nullptr, "p a", State::OpaquePath, true, ":p a"},
  };
  for (const OverrideCase& c : cases) {
    SCOPED_TRACE(std::string(c.url ? c.url : "(new)") + " + " + c.input);
    Url url;
    if (c.url) url = *parse(c.url);
    // The setters empty the component before they parse into it.
    if (c.state == State::PathStart) url.path.clear();
    if (c.state == State::Query) url.query = "";
    if (c.state == State::Fragment) url.fragment = "";
    if (c.state == State::OpaquePath) url.has_opaque_path = true;
    bool ok = parse_with_override(c.input, url, c.state);
    EXPECT_EQ(ok, c.ok);
    if (ok && c.ok) {
      EXPECT_EQ(url.serialize(), c.href);
    }
  }
}

TEST(UrlHost, ParseHost) {
  struct Case {
    const char* input;
    bool opaque;
    HostKind kind;
    const char* text;  // or the error
  };
  const Case cases[] = {
      {"APP.Tolvaro.com", false, HostKind::Domain, "app.tolvaro.com"},
      {"ex%41mple.com", false, HostKind::Domain, "example.com"},
      {"0x7f.1", false, HostKind::Ipv4, "127.0.0.1"},
      {"0177.0.0.1", false, HostKind::Ipv4, "127.0.0.1"},
      {"4294967295", false, HostKind::Ipv4, "255.255.255.255"},
      {"[0:0:0:0:0:0:0:1]", false, HostKind::Ipv6, "[::1]"},
      {"[1:0:0:2:0:0:0:3]", false, HostKind::Ipv6, "[1:0:0:2::3]"},
      {"[::ffff:127.0.0.1]", false, HostKind::Ipv6, "[::ffff:7f00:1]"},
      {"Ex%41mple", true, HostKind::Opaque, "Ex%41mple"},
      {"", true, HostKind::Empty, ""},
      {"4294967296", false, HostKind::Empty, "invalid IPv4 address"},
      {"1.2.3.09", false, HostKind::Empty, "invalid IPv4 address"},
      {"a.b.0x", false, HostKind::Ipv4, "invalid IPv4 address"},
      {"[::1::]", false, HostKind::Empty, "invalid IPv6 address"},
      {"a b", true, HostKind::Empty, "invalid host character"},
      {"a%00b", false, HostKind::Empty, "invalid domain character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Result<Host> host = parse_host(c.input, c.opaque);
    bool expect_ok = c.kind != HostKind::Empty || c.text[0] == '\0';
    if (std::string(c.text).starts_with("invalid")) expect_ok = false;
    ASSERT_EQ(host.ok(), expect_ok);
    if (host.ok()) {
      EXPECT_EQ(host->kind, c.kind);
      EXPECT_EQ(host->text, c.text);
    } else {
      EXPECT_EQ(host.message(), c.text);
    }
  }
}

TEST(UrlEncode, PercentEncodeSets) {
  EXPECT_EQ(percent_encode("a b\"#<>`{}?", EncodeSet::Path), "a%20b%22%23%3C%3E%60%7B%7D%3F");
  EXPECT_EQ(percent_encode("a b#'", EncodeSet::Query), "a%20b%23'");
  EXPECT_EQ(percent_encode("a b#'", EncodeSet::SpecialQuery), "a%20b%23%27");
  EXPECT_EQ(percent_encode("a b`#", EncodeSet::Fragment), "a%20b%60#");
  EXPECT_EQ(percent_encode("u:p@h/;=[]^|", EncodeSet::Userinfo), "u%3Ap%40h%2F%3B%3D%5B%5D%5E%7C");
  EXPECT_EQ(percent_encode("$&+,%", EncodeSet::Component), "%24%26%2B%2C%25");
  EXPECT_EQ(percent_encode("a b!~", EncodeSet::FormUrlencoded), "a+b%21%7E");
  EXPECT_EQ(percent_encode("\x7F\xC3\xA9\xFF", EncodeSet::C0Control), "%7F%C3%A9%EF%BF%BD");
  EXPECT_EQ(percent_decode("%41%4a%zz%4"), "AJ%zz%4");
  EXPECT_EQ(percent_decode("%C3%A9%"), "\xC3\xA9%");
}

TEST(UrlScheme, DefaultPorts) {
  EXPECT_EQ(default_port("http"), 80);
  EXPECT_EQ(default_port("https"), 443);
  EXPECT_EQ(default_port("ws"), 80);
  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("ftp"), 21);
  EXPECT_EQ(default_port("file"), std::nullopt);
  EXPECT_EQ(default_port("tolvaro"), std::nullopt);
  EXPECT_TRUE(is_special_scheme("file"));
  EXPECT_FALSE(is_special_scheme("HTTP"));  // schemes are compared after lower-casing
}

}  // namespace
}  // namespace platform::url
