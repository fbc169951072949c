// Copyright Tolvaro. The embedded assets.
#include "manifest/assets.h"

#include <brotli/decode.h>

namespace tolvaro::manifest {

// Finds compressed files in a hash table, unpacks them, and collects the content policy hashes
// that belong to a page. A key's hash selects one slot, find() confirms the match, and get()
// decompresses the bytes into a new buffer. Nothing is cached, so repeated requests decompress
// again.
uint64_t asset_hash(std::string_view key, uint64_t seed) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](uint8_t byte) {
    h ^= byte;
    h *= 0x100000001b3ull;
  };
  // The seed goes in lowest byte first on any host. The order must match the one used to fill the
  // slots, or look-ups miss.
  for (int i = 0; i < 8; ++i) mix(static_cast<uint8_t>(seed >> (8 * i)));
  for (char c : key) mix(static_cast<uint8_t>(c));
  return h;
}

const AssetEntry* EmbeddedAssets::find(std::string_view key) const {
  const auto& slots = table_->slots;
  if (slots.empty()) return nullptr;
  // The mask acts as a remainder for power-of-two lengths: with 8 slots, hash 29 gives 29 & 7 = 5.
  // An empty table has to be turned away first, as size() - 1 would wrap.
  const AssetEntry& entry = slots[asset_hash(key, table_->seed) & (slots.size() - 1)];
  // An unknown key also lands in some slot, so the stored key must be compared.
  if (entry.data == nullptr || entry.key != key) return nullptr;
  return &entry;
}

std::optional<std::vector<uint8_t>> EmbeddedAssets::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (!entry) return std::nullopt;
  return brotli_decompress({entry->data, entry->size}, entry->original_size);
}

std::vector<std::string> EmbeddedAssets::csp_hashes(std::string_view key) const {
  std::vector<std::string> out;
  for (const auto& page : table_->page_csp_hashes) {
    // A page without an entry gets just the global hashes.
    if (page.key == key) out.assign(page.hashes.begin(), page.hashes.end());
  }
  out.insert(out.end(), table_->global_csp_hashes.begin(), table_->global_csp_hashes.end());
  return out;
}

std::vector<std::pair<std::string_view, std::span<const uint8_t>>> EmbeddedAssets::iterate()
    const {
  std::vector<std::pair<std::string_view, std::span<const uint8_t>>> out;
  for (const auto& entry : table_->slots) {
    if (entry.data) out.emplace_back(entry.key, std::span<const uint8_t>(entry.data, entry.size));
  }
  return out;
}

std::optional<std::vector<uint8_t>> brotli_decompress(std::span<const uint8_t> data,
                                                      size_t size_hint) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::vector<uint8_t> out(size_hint > 0 ? size_hint : 4096);
  size_t available_in = data.size();
  const uint8_t* next_in = data.data();
  size_t written = 0;
  BrotliDecoderResult result;
  for (;;) {
    size_t available_out = out.size() - written;
    uint8_t* next_out = out.data() + written;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    written = out.size() - available_out;
    // All input is supplied at once, so a request for more input means a truncated stream and ends
    // the loop as a failure.
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
    out.resize(out.size() * 2);
  }
  BrotliDecoderDestroyInstance(state);
  // Bytes left over after a complete stream also count as failure.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  out.resize(written);
  return out;
}

}  // namespace tolvaro::manifest
