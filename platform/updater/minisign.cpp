// Copyright Tolvaro. Verification of minisign signatures (Ed25519, libsodium).
#include "platform/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace platform::minisign {
namespace {

// Checks data against a minisign public key and signature, using libsodium for base64, hashing and
// Ed25519. The text form of verify parses the key and calls the other overload, which parses the
// signature, compares key ids and then checks two signatures: one over the data or its hash, one
// over the first signature and the trusted comment. Keys and signatures both go through file_text,
// so either may be the plain file or that file in base64. Success is an empty Result, returned
// only after both checks pass.
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

using Bytes = std::vector<std::uint8_t>;

bool ensure_sodium() {
  // sodium_init returns 1 when the library is already initialised, so only a negative value is a
  // failure. The static runs it once and keeps the result, a failure included, for the life of the
  // process.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<Bytes> base64_decode(std::string_view text) {
  // Every four characters give at most three bytes, and the extra 3 covers the remainder of the
  // division. A signature line of 100 characters gets 78 bytes of room and decodes to 74.
  Bytes out(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at a foreign character and still reports success, so
  // `end` must be compared with the end of the text to reject trailing characters. Empty text
  // decodes to zero bytes, which is why callers check the size.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The text's lines without their line ends (LF or CRLF).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without this break, `npos + 1` would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' ||
                           text.front() == '\n')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// A minisign file's text: as given when it starts with its comment line, else decoded from
// base64 when that yields such a text.
std::string file_text(std::string_view text) {
  text = trim(text);
  if (text.starts_with(kUntrusted)) return std::string(text);
  auto decoded = base64_decode(text);
  if (decoded) {
    std::string inner(decoded->begin(), decoded->end());
    if (trim(inner).starts_with(kUntrusted)) return inner;
  }
  // A bare key line ends up here, because it decodes to binary rather than to a comment line;
  // parse_public_key then reads it directly.
  return std::string(text);
}

// The signature line decodes to 74 bytes, split as 2 for the algorithm, 8 for the key id and 64
// for the signature.
struct Signature {
  std::array<std::uint8_t, 2> algorithm{};
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

Result<Signature> parse_signature(std::string_view input) {
  std::string text = file_text(input);
  // The lines are views into `text`, so that string must stay alive and unchanged until the fields
  // have been copied out.
  auto lines = lines_of(text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return make_error("invalid signature: expected the four lines of a minisign signature");
  }
  auto main = base64_decode(lines[1]);
  if (!main || main->size() != 74) return make_error("invalid signature: bad signature line");
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return make_error("invalid signature: bad global signature");
  Signature out;
  std::copy_n(main->begin(), 2, out.algorithm.begin());
  std::copy_n(main->begin() + 2, 8, out.key_id.begin());
  std::copy_n(main->begin() + 10, 64, out.signature.begin());
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy_n(global->begin(), 64, out.global_signature.begin());
  return out;
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  // minisign prints the id as a little-endian 64-bit number in upper-case hex without leading
  // zeros, so the text matches the key's comment line.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = key_id.size(); i-- > 0;) {
    out.push_back(kHex[key_id[i] >> 4]);
    out.push_back(kHex[key_id[i] & 0xF]);
  }
  // An id whose first byte is 1 and whose others are 0 gives `0000000000000001` and is returned as
  // `1`; an id of all zeros keeps a single `0`.
  const size_t first = out.find_first_not_of('0');
  return first == std::string::npos ? std::string("0") : out.substr(first);
}

Result<PublicKey> parse_public_key(std::string_view input) {
  std::string text = file_text(input);
  auto lines = lines_of(text);
  std::string_view line;
  if (!lines.empty() && lines[0].starts_with(kUntrusted)) {
    if (lines.size() < 2) return make_error("invalid public key: the key line is missing");
    line = lines[1];
  } else if (!lines.empty()) {
    line = lines[0];
  }
  auto raw = base64_decode(trim(line));
  // Empty input leaves `line` empty and fails here on size. The 42 bytes are 2 for the algorithm,
  // 8 for the key id and 32 for the key.
  if (!raw || raw->size() != 42) return make_error("invalid public key: bad key line");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return make_error("invalid public key: unsupported algorithm");
  }
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

Result<void> verify(const PublicKey& key, std::span<const std::uint8_t> data,
                    std::string_view signature_text) {
  if (!ensure_sodium()) return make_error("the signature library could not be initialised");
  auto signature = parse_signature(signature_text);
  if (!signature) return signature.error();
  const auto& s = *signature;
  bool prehashed = s.algorithm[0] == 'E' && s.algorithm[1] == 'D';
  bool legacy = s.algorithm[0] == 'E' && s.algorithm[1] == 'd';
  if (!prehashed && !legacy) return make_error("invalid signature: unsupported algorithm");
  // Compared first so that a wrong key gets an error naming both ids. A matching id proves nothing
  // by itself; the checks below decide.
  if (s.key_id != key.key_id) {
    return make_error("the signature was made with another key (key id " + key_id_text(s.key_id) +
                      ", expected " + key_id_text(key.key_id) + ")");
  }
  // Declared outside the branch because `message` may point into it until the signature check is
  // done.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  std::span<const std::uint8_t> message = data;
  if (prehashed) {
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    message = hash;
  }
  if (crypto_sign_verify_detached(s.signature.data(), message.data(), message.size(),
                                  key.key.data()) != 0) {
    return make_error("signature verification failed");
  }
  // The second signature covers the 64 signature bytes followed by the comment without its prefix,
  // so a 20-byte comment makes an 84-byte message. This binds the comment to this signature: one
  // taken from another file fails here.
  Bytes global(s.signature.begin(), s.signature.end());
  global.insert(global.end(), s.trusted_comment.begin(), s.trusted_comment.end());
  if (crypto_sign_verify_detached(s.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return make_error("the trusted comment's signature does not verify");
  }
  return {};
}

Result<void> verify(std::string_view public_key, std::span<const std::uint8_t> data,
                    std::string_view signature) {
  auto key = parse_public_key(public_key);
  if (!key) return key.error();
  return verify(*key, data, signature);
}

}  // namespace platform::minisign
