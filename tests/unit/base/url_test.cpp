// Copyright Tolvaro. Tests of the URL parser: the web-platform-tests vectors and our own cases.
#include "platform/base/url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

namespace platform::url {
namespace {

using nlohmann::json;

// The vectors hold lone UTF-16 surrogates, which a browser turns into U+FFFD before parsing and
// which the JSON reader refuses; they are rewritten to U+FFFD first.
std::string replace_lone_surrogates(const std::string& text) {
  auto hex4 = [&](size_t at, unsigned& value) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
    value = static_cast<unsigned>(std::stoul(text.substr(at + 2, 4), nullptr, 16));
    return true;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned unit = 0, next = 0;
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != 'u') {
      out.append(text, i, 2);
      ++i;
    } else if (hex4(i, unit) && unit >= 0xD800 && unit <= 0xDFFF) {
      bool paired = unit <= 0xDBFF && hex4(i + 6, next) && next >= 0xDC00 && next <= 0xDFFF;
      out += paired ? text.substr(i, 12) : "\\uFFFD";
      i += paired ? 11 : 5;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::optional<json> load_vectors(const std::string& name) {
  std::filesystem::path path = std::filesystem::path(TOLVARO_WPT_DIR) / name;
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  return json::parse(replace_lone_surrogates(text.str()));
}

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

// Cases of urltestdata.json that we do not pass, keyed by input, with the reason.
const std::map<std::string, std::string> kSkippedUrlCases = {
    // U+2603 SNOWMAN is valid under UTS 46, but libidn2 also applies IDNA2008's exclusion of
    // symbols and refuses it.
    {"https://%e2%98%83", "libidn2 refuses symbols"},
    {"ftp://%e2%98%83", "libidn2 refuses symbols"},
};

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
  std::optional<json> vectors = load_vectors("urltestdata.json");
  if (!vectors) GTEST_SKIP() << "no web-platform-tests data at " << TOLVARO_WPT_DIR;
  int passed = 0, skipped = 0;
  for (const json& test : *vectors) {
    if (!test.is_object()) continue;
    if (kSkippedUrlCases.contains(test["input"])) {
      ++skipped;
      continue;
    }
    std::string mismatch = check_url_case(test);
    if (mismatch.empty()) {
      ++passed;
    } else {
      ADD_FAILURE() << "input " << test["input"].dump() << " base " << test.value("base", json())
                    << ": " << mismatch;
    }
  }
  std::cout << "urltestdata: " << passed << " passed, " << skipped << " skipped\n";
}

// Cases of IdnaTestV2.json that libidn2 decides differently from UTS 46, keyed by the expected
// output (every spelling of one name shares it). libidn2 refuses all of them.
const std::set<std::string> kSkippedIdnaCases = {
    // libidn2 keeps the DNS limit of 63 octets per label, which the URL Standard lifts.
    "1.xn--assbcssssssssdssssssssssssssssessssssssssssssssssssxssssssssssssssssssssysssssssssssss"
    "ssssz-pxq1419aa",
    "xn--12345678901234567890123456789012345678901234567890123456-fxe",
    // U+18C4E is newer than libidn2's Unicode tables.
    "xn--mbm8237g..xn--7-7hf",
    // Symbols, punctuation and other numbers that UTS 46 keeps valid but that IDNA2008, which
    // libidn2 also applies, disallows: U+00A1, U+19DA, U+2615, U+2E90 and the like.
    "-.xn--6vj",
    "-.xn--mlj8559d",
    "ss.xn--lgd921mvv0m",
    "xn----991iq40y.",
    "xn----o9p.xn--rc9a",
    "xn--1-5bt6845n.",
    "xn--1-o7j0610f..xn----381i",
    "xn--3xa.xn--1-gocmu97674d.",
    "xn--4xa.xn--1-gocmu97674d.",
    "xn--53h",
    "xn--7a",
    "xn--84-s850a.xn--59h6326e",
    "xn--9-mfs8024b.",
    "xn--hwe.xn--ss-ci1ub261a",
    "xn--hwe.xn--zca4946pblnc",
    "xn--ilj2659d.xn--5-dug9054m",
    "xn--ju8a625r.xn--hpb0073k",
    "xn--pkf",
    "xn--pt9c.xn--0kjya",
    "xn--r97c.",
    "xn--ss-4epx629f.xn--ifh802b6a",
    "xn--ve6h.xn--jgb1694kz0b2176a",
    "xn--zca.xn--lgd921mvv0m",
};

TEST(UrlWpt, IdnaTestV2) {
  std::optional<json> vectors = load_vectors("IdnaTestV2.json");
  if (!vectors) GTEST_SKIP() << "no web-platform-tests data at " << TOLVARO_WPT_DIR;
  int passed = 0, skipped = 0;
  for (const json& test : *vectors) {
    if (!test.is_object()) continue;
    const std::string input = test["input"];
    if (input.empty()) continue;  // an empty host is an error of its own in a URL
    const json& output = test["output"];
    if (output.is_string() && kSkippedIdnaCases.contains(output)) {
      ++skipped;
      continue;
    }
    Result<Host> host = parse_host(input, false);
    if (output.is_null() ? !host.ok() : (host.ok() && host->text == output.get<std::string>())) {
      ++passed;
    } else {
      ADD_FAILURE() << test.dump() << " gave " << (host ? host->text : host.message());
    }
  }
  std::cout << "IdnaTestV2: " << passed << " passed, " << skipped << " skipped\n";
}

}  // namespace
}  // namespace platform::url
