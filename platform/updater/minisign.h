// Copyright Tolvaro. Verification of minisign signatures (Ed25519, libsodium).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace platform::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads a public key from the text of a minisign .pub file (its comment line optional), from
// that text in base64 (the form an updater's "pubkey" setting holds), or from the bare key line.
Result<PublicKey> parse_public_key(std::string_view text);

// Verifies `signature` (the text of a .minisig file, or that text in base64) over `data`:
// the key ids must match; "ED" signatures are over the BLAKE2b-512 hash of the data and
// legacy "Ed" ones over the data itself; the global signature must cover the signature and
// the trusted comment.
Result<void> verify(const PublicKey& key, std::span<const std::uint8_t> data,
                    std::string_view signature);
Result<void> verify(std::string_view public_key, std::span<const std::uint8_t> data,
                    std::string_view signature);

// The key id as minisign prints it: 16 upper-case hexadecimal digits.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

}  // namespace platform::minisign
