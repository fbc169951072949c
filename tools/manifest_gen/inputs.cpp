// Copyright Tolvaro. The manifest generator's inputs: data files, build options, validation.
#include "tools/manifest_gen/inputs.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/base/url.h"

namespace tolvaro::manifest::gen {

namespace fs = std::filesystem;
using platform::make_error;
using platform::Result;

Result<std::string> read_file(const fs::path& path) {
  // Binary mode keeps the bytes as they are, which matters for images and other embedded files
  // that are not text.
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error(path.string() + ": cannot be read");
  std::ostringstream text;
  // An empty file makes this insertion set the fail bit on the string stream, which is not tested,
  // so the result is an empty string and not an error.
  text << in.rdbuf();
  return text.str();
}

Result<std::string> substitute(std::string_view text,
                               const std::map<std::string, std::string>& tokens) {
  std::string out(text);
  // Tokens are applied in map order, and the search continues behind the inserted value, so a
  // value that contains its own token does not loop. Tokens must not be empty, since an empty one
  // matches everywhere.
  for (const auto& [token, value] : tokens) {
    for (size_t pos = out.find(token); pos != std::string::npos;
         pos = out.find(token, pos + value.size())) {
      out.replace(pos, token.size(), value);
    }
  }
  // Whatever still carries the prefix was not in the map, for instance a misspelt name. The
  // message quotes it up to the closing @: a start at 10 and an end at 20 give 11 characters.
  if (auto pos = out.find("@TOLVARO_"); pos != std::string::npos) {
    return make_error("unknown build setting " + out.substr(pos, out.find('@', pos + 1) - pos + 1));
  }
  return out;
}

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes are packed into 24 bits and cut into four 6-bit indexes. The casts keep bytes
    // above 127 from sign-extending. The two bytes "Ed" give indexes 17, 22 and 16, so "RWQ=".
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  // Padding is required, so other lengths are refused; empty text decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t n = 0;
    int pad = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      // strchr also finds the terminating zero, so a zero byte is ruled out first; it would
      // otherwise count as index 64.
      const char* p = c ? std::strchr(kAlphabet, c) : nullptr;
      // Padding is accepted only as the third or fourth character of the last group, and nothing
      // but padding may follow it. The zero bits shifted in keep the bytes at their usual
      // positions.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++pad;
        n <<= 6;
      } else if (p && pad == 0) {
        n = (n << 6) | static_cast<uint32_t>(p - kAlphabet);
      } else {
        return std::nullopt;
      }
    }
    out += static_cast<char>((n >> 16) & 255);
    if (pad < 2) out += static_cast<char>((n >> 8) & 255);
    if (pad < 1) out += static_cast<char>(n & 255);
  }
  return out;
}

namespace {

// Whether the text gives a port that the parsed address does not keep: the default port of its
// scheme ("https://h:443"). The page addresses of the hosted application never show that port,
// so patterns and origins made from the text would not name the pages they are meant for.
bool names_dropped_port(std::string_view text, const platform::url::Url& url) {
  const size_t start = text.find("://");
  if (start == std::string_view::npos || url.port) return false;
  std::string_view authority = text.substr(start + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const size_t bracket = authority.rfind(']'); bracket != std::string_view::npos) {
    authority.remove_prefix(bracket);
  }
  return authority.find(':') != std::string_view::npos;
}

// Whether the host reads as itself in the permission patterns made from the address: an IPv4
// address, or a domain of letters, digits, "-", "_" and ".". A domain may hold more ("*", "(",
// "{", "+" and others), which URL Pattern syntax reads as wildcards, groups and modifiers:
// "https://*.example.com" is a valid address whose patterns would admit every subdomain. (The
// colons of an IPv6 address would start named groups.)
bool plain_host(const platform::url::Host& host) {
  using platform::url::HostKind;
  if (host.kind == HostKind::Ipv4) return true;
  return host.kind == HostKind::Domain &&
         std::all_of(host.text.begin(), host.text.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
         });
}

// A plain origin: https, or http on the loopback hosts (test builds); no path, no trailing "/".
Result<void> check_hosted_app_url(const std::string& text) {
  auto url = platform::url::parse(text);
  std::string what = "TOLVARO_HOSTED_APP_URL \"" + text + "\"";
  if (!url) return make_error(what + " is not a URL: " + url.message());
  std::string host = url->hostname();
  bool loopback = host == "127.0.0.1" || host == "localhost";
  if (url->scheme != "https" && !(url->scheme == "http" && loopback)) {
    return make_error(what + " must use https (http only for 127.0.0.1 or localhost)");
  }
  if (!url->host || !plain_host(*url->host)) {
    return make_error(what +
                      " must name its host with letters, digits, \"-\", \"_\" and \".\" only"
                      " (or an IPv4 address): the permission patterns made from it read other"
                      " characters as pattern syntax");
  }
  if (names_dropped_port(text, *url)) {
    return make_error(what + " names the default port of " + url->scheme +
                      ", which addresses drop; leave the port out (as " + url->origin() + ")");
  }
  if (text != url->origin()) {
    return make_error(what + " must be a plain origin without a path or a trailing \"/\" (as " +
                      url->origin() + ")");
  }
  return {};
}

Result<void> check_identifier(const std::string& text) {
  std::string what = "TOLVARO_IDENTIFIER \"" + text + "\"";
  size_t segments = 0;
  std::istringstream parts(text);
  for (std::string part; std::getline(parts, part, '.');) {
    // An empty part fails here, which covers a leading dot and two dots in a row.
    bool ok = !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    });
    if (!ok) return make_error(what + " is not a reverse-domain name");
    ++segments;
  }
  // getline yields no empty part after a final dot, so that case is tested separately. Empty text
  // has no segments and returns before back() is called.
  if (segments < 2 || text.back() == '.') return make_error(what + " is not a reverse-domain name");
  return {};
}

// A minisign public key file: a comment line, then base64 of "Ed" + key id (8) + key (32).
Result<std::string> read_pubkey(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return text.error();
  std::string what = "update key " + path.string();
  std::istringstream lines(*text);
  std::string comment, key;
  std::getline(lines, comment);
  std::getline(lines, key);
  if (!comment.starts_with("untrusted comment:")) {
    return make_error(what + ": the first line is not an \"untrusted comment:\" line");
  }
  auto decoded = base64_decode(key);
  // 2 + 8 + 32 bytes make 42, which is 56 characters of base64 without padding. A carriage return
  // left by getline makes the length 57, so a file with Windows line ends is refused.
  if (!decoded || decoded->size() != 42 || decoded->substr(0, 2) != "Ed") {
    return make_error(what + ": the second line is not a minisign Ed25519 public key");
  }
  // The token value is the whole file encoded once more, comment line included, not just the key
  // line.
  return base64_encode(*text);
}

}  // namespace

// The values are checked before the map exists, so a failure leaves no partial set. The names
// share the prefix that substitute looks for afterwards; one without it would escape that check.
Result<std::map<std::string, std::string>> make_tokens(const BuildOptions& options) {
  if (auto s = check_hosted_app_url(options.hosted_app_url); !s) return s.error();
  if (auto s = check_identifier(options.identifier); !s) return s.error();
  auto pubkey = read_pubkey(options.pubkey_file);
  if (!pubkey) return pubkey.error();
  return std::map<std::string, std::string>{
      {"@TOLVARO_HOSTED_APP_URL@", options.hosted_app_url},
      {"@TOLVARO_UPDATE_MANIFEST_URL@", options.update_manifest_url},
      {"@TOLVARO_UPDATE_PUBKEY@", *pubkey},
      {"@TOLVARO_IDENTIFIER@", options.identifier},
  };
}

}  // namespace tolvaro::manifest::gen
