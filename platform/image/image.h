// Copyright Tolvaro. Images that pages make: RGBA pixels with their size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/resources/table.h"

namespace platform::image {

// The largest image side and pixel count taken, so that a small file cannot unpack into more
// memory than a page could ever use for an icon.
inline constexpr uint32_t kMaxSide = 8192;
inline constexpr uint64_t kMaxPixels = uint64_t{4096} * 4096;
// The largest encoded file read.
inline constexpr size_t kMaxFileBytes = size_t{16} << 20;
// The most bytes of pixels that the images pages made may take at once, wherever they are held
// (the resource table, menu items): four images of the largest size. Without it a page could
// make images until the program runs out of memory.
inline constexpr size_t kMaxHeldBytes = size_t{256} << 20;

// Pixels as 4 bytes each (red, green, blue, alpha), rows top to bottom. Never changed once made,
// so menus and tray icons share it.
class Image : public resources::Resource {
 public:
  Image(std::vector<uint8_t> rgba, uint32_t width, uint32_t height);
  ~Image() override;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  std::string_view kind() const override { return "an image"; }
  const std::vector<uint8_t>& rgba() const { return rgba_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  std::vector<uint8_t> rgba_;
  uint32_t width_;
  uint32_t height_;
};

// The bytes of pixels that the images alive now take (see kMaxHeldBytes).
size_t held_bytes();

// Checks the size against the pixels.
Result<std::shared_ptr<Image>> from_rgba(std::vector<uint8_t> rgba, uint32_t width,
                                         uint32_t height);
// Decodes an image file's bytes (PNG, JPEG, ICO and every other format gdk-pixbuf reads).
Result<std::shared_ptr<Image>> decode(const std::vector<uint8_t>& bytes);
// Reads and decodes the file at `path`, which must lie inside one of `allowed_dirs` once every
// symbolic link is followed; any other path is refused before the file is opened.
Result<std::shared_ptr<Image>> load_file(const std::string& path,
                                         const std::vector<std::string>& allowed_dirs);

}  // namespace platform::image
