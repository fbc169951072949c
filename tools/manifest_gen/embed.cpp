// Copyright Tolvaro. Content the generator embeds: the front end, the window icon, page scripts.
#include "tools/manifest_gen/embed.h"

#include <algorithm>
#include <set>

#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "manifest/assets.h"

namespace tolvaro::manifest::gen {

namespace fs = std::filesystem;
using platform::make_error;
using platform::Result;

namespace {

// The match is on the exact, case-sensitive extension. The answer steers embed_front_end twice:
// whether build settings are substituted, and which brotli mode is used. A binary type added here
// would have its bytes searched for tokens and possibly rewritten.
bool is_text(const fs::path& path) {
  static const std::set<std::string> kText = {".html", ".htm", ".js",  ".mjs",
                                              ".css",  ".json", ".svg", ".txt"};
  return kText.count(path.extension().string()) > 0;
}

Result<std::string> compress(const std::string& bytes, bool text) {
  // The buffer starts at brotli's worst-case size, so input that does not shrink still fits. The
  // size variable carries the capacity in and the number of bytes written out, which the later
  // resize trims to.
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return make_error("brotli compression failed");
  }
  out.resize(size);
  // Decoding the fresh stream and comparing it byte for byte makes a bad stream fail generation
  // instead of reaching the output.
  auto back = brotli_decompress(
      {reinterpret_cast<const uint8_t*>(out.data()), out.size()}, bytes.size());
  if (!back || std::string(back->begin(), back->end()) != bytes) {
    return make_error("brotli stream does not decompress to its input");
  }
  return out;
}

}  // namespace

Result<std::vector<EmbeddedFile>> embed_front_end(Inputs& in) {
  std::vector<EmbeddedFile> files;
  // With no directory set, or with a URL front end (check_paths fills front_end_url), there is
  // nothing to embed, and the empty list counts as success.
  if (!in.build.front_end_dir || in.front_end_url) return files;
  fs::path root = in.manifest_dir / *in.build.front_end_dir;
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  // Directory iteration order is unspecified; sorting keeps the embedded list the same from run to
  // run.
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    in.read_files.push_back(path);
    auto bytes = read_file(path);
    if (!bytes) return bytes.error();
    std::string content = std::move(bytes).value();
    if (is_text(path)) {
      auto substituted = substitute(content, in.tokens);
      if (!substituted) return make_error(path.string() + ": " + substituted.message());
      content = std::move(substituted).value();
    }
    auto compressed = compress(content, is_text(path));
    if (!compressed) return make_error(path.string() + ": " + compressed.message());
    // The key is the path below root with forward slashes, so css/a.css becomes "/css/a.css". The
    // recorded size is taken after substitution, because that is the length the stream
    // decompresses to.
    files.push_back({"/" + fs::relative(path, root).generic_string(),
                     std::move(compressed).value(), content.size()});
  }
  return files;
}

// Tries 65536 seeds per table size and doubles the table when they all clash. Five keys start at 8
// slots; no keys give one empty slot. The keys must be distinct: equal keys share a slot under
// every seed, so the search would not end.
HashLayout perfect_hash(const std::vector<std::string>& keys) {
  size_t size = 1;
  while (size < keys.size()) size *= 2;
  for (;; size *= 2) {
    for (uint64_t seed = 0; seed < (1u << 16); ++seed) {
      std::vector<int> slots(size, -1);
      bool clash = false;
      for (size_t i = 0; i < keys.size() && !clash; ++i) {
        // Masking with size - 1 picks a slot only because size is a power of two.
        int& slot = slots[asset_hash(keys[i], seed) & (size - 1)];
        clash = slot >= 0;
        slot = static_cast<int>(i);
      }
      if (!clash) return HashLayout{seed, std::move(slots)};
    }
  }
}

Result<DecodedIcon> decode_png(const fs::path& path) {
  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (!loaded) {
    // The message is copied into a string first, since freeing the GError frees its text.
    std::string message = path.string() + ": " + (error ? error->message : "cannot be decoded");
    if (error) g_error_free(error);
    return make_error(message);
  }
  // This returns a new pixbuf with an alpha channel, so the loaded one is released here and later
  // exits release rgba alone.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  g_object_unref(loaded);
  if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba) != 8 || gdk_pixbuf_get_n_channels(rgba) != 4) {
    if (rgba) g_object_unref(rgba);
    return make_error(path.string() + ": not an 8-bit image");
  }
  DecodedIcon icon;
  icon.width = static_cast<uint32_t>(gdk_pixbuf_get_width(rgba));
  icon.height = static_cast<uint32_t>(gdk_pixbuf_get_height(rgba));
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  auto stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(rgba));
  // Rows may be padded up to the stride, so they are copied one by one without the padding: a 3 by
  // 2 image gives 2 rows of 12 bytes, 24 in total.
  for (uint32_t y = 0; y < icon.height; ++y) {
    icon.rgba.append(reinterpret_cast<const char*>(pixels + y * stride), icon.width * 4);
  }
  g_object_unref(rgba);
  return icon;
}

Result<std::vector<PageScript>> load_page_scripts(Inputs& in) {
  std::vector<PageScript> scripts;
  for (const auto& bundle : in.page_scripts) {
    fs::path path = in.page_dir / (bundle + ".js");
    in.read_files.push_back(path);
    auto text = read_file(path);
    if (!text) return text.error();
    std::string script = std::move(text).value();
    const std::string token = "__PAGE_GLOBAL__";
    // The search resumes after the inserted name, so replaced text is not scanned again.
    for (size_t pos = script.find(token); pos != std::string::npos;
         pos = script.find(token, pos + in.page_global.size())) {
      script.replace(pos, token.size(), in.page_global);
    }
    scripts.push_back({bundle, std::move(script)});
  }
  return scripts;
}

}  // namespace tolvaro::manifest::gen
