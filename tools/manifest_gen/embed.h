// Copyright Tolvaro. Content the generator embeds: the front end, the window icon, page scripts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "tools/manifest_gen/inputs.h"

namespace tolvaro::manifest::gen {

struct EmbeddedFile {
  std::string key;         // "/index.html"
  std::string compressed;  // brotli stream
  size_t original_size = 0;
};

// Every file of the front-end directory, build settings substituted in text files, compressed
// with brotli (and checked to decompress to the same bytes).
platform::Result<std::vector<EmbeddedFile>> embed_front_end(Inputs& inputs);

// A slot per power-of-two position; -1 for an empty slot. Every key hashes to its own slot.
struct HashLayout {
  uint64_t seed = 0;
  std::vector<int> slots;
};
HashLayout perfect_hash(const std::vector<std::string>& keys);

struct DecodedIcon {
  uint32_t width = 0, height = 0;
  std::string rgba;  // 4 bytes per pixel, rows top to bottom
};
platform::Result<DecodedIcon> decode_png(const std::filesystem::path& path);

struct PageScript {
  std::string bundle;
  std::string text;
};
// The page bundles in the manifest's order, with __PAGE_GLOBAL__ replaced by the global's name.
platform::Result<std::vector<PageScript>> load_page_scripts(Inputs& inputs);

}  // namespace tolvaro::manifest::gen
