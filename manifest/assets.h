// Copyright Tolvaro. The embedded assets: brotli-compressed files in a perfect-hash table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/app/description.h"

namespace tolvaro::manifest {

struct AssetEntry {
  std::string_view key;           // the asset's path, beginning with "/"; empty for an unused slot
  const uint8_t* data = nullptr;  // brotli stream
  size_t size = 0;
  size_t original_size = 0;  // a hint for the decompression buffer
};

struct CspHashes {
  std::string_view key;
  std::span<const std::string_view> hashes;
};

// The static table the build generates. `slots` has a power-of-two length; an asset stands in the
// slot asset_hash(key, seed) & (slots - 1), so a look-up costs one hash and one comparison.
struct AssetTable {
  uint64_t seed = 0;
  std::span<const AssetEntry> slots;
  std::span<const std::string_view> global_csp_hashes;
  std::span<const CspHashes> page_csp_hashes;
};

// The table's hash (64-bit FNV-1a over the seed's bytes, then the key's).
uint64_t asset_hash(std::string_view key, uint64_t seed);

// The program's assets behind the platform's provider interface.
class EmbeddedAssets final : public platform::assets::AssetProvider {
 public:
  explicit EmbeddedAssets(const AssetTable& table) : table_(&table) {}

  std::optional<std::vector<uint8_t>> get(std::string_view key) const override;
  std::vector<std::string> csp_hashes(std::string_view key) const override;
  // The stored (compressed) bytes by key, in slot order.
  std::vector<std::pair<std::string_view, std::span<const uint8_t>>> iterate() const;

  const AssetTable& table() const { return *table_; }

 private:
  const AssetEntry* find(std::string_view key) const;
  const AssetTable* table_;
};

// Decompresses a brotli stream; nothing when it is not a complete, valid stream.
std::optional<std::vector<uint8_t>> brotli_decompress(std::span<const uint8_t> data,
                                                      size_t size_hint = 0);

}  // namespace tolvaro::manifest
