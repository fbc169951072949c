// Copyright Tolvaro. Making and decoding images.
#define G_LOG_DOMAIN "platform-image"

#include "platform/image/image.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/base/gobject_ptr.h"
#include "platform/base/gsignal.h"
#include "platform/base/syserror.h"
#include "platform/path/posix.h"

namespace platform::image {
namespace {

std::atomic<size_t> held{0};

std::string size_text(uint64_t width, uint64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

Result<void> check_size(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
      width * height > kMaxPixels) {
    return make_error("an image of " + size_text(width, height) +
                      " is outside the sizes taken (1x1 to 8192x8192, at most 16777216 pixels)");
  }
  const uint64_t bytes = width * height * 4;
  const size_t now = held.load();
  if (now + bytes > kMaxHeldBytes) {
    return make_error("the images that pages hold take " + std::to_string(now) +
                      " bytes of pixels, and one of " + size_text(width, height) +
                      " would go beyond the " + std::to_string(kMaxHeldBytes) +
                      " they may take in all: close images that are no longer needed");
  }
  return {};
}

// The pixbuf's pixels as tightly packed RGBA rows.
std::shared_ptr<Image> to_image(GdkPixbuf* pixbuf) {
  auto rgba = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
  const int width = gdk_pixbuf_get_width(rgba.get());
  const int height = gdk_pixbuf_get_height(rgba.get());
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
  std::vector<uint8_t> out;
  out.reserve(size_t(width) * size_t(height) * 4);
  for (int row = 0; row < height; ++row) {
    const guint8* line = pixels + ptrdiff_t(row) * stride;
    out.insert(out.end(), line, line + ptrdiff_t(width) * 4);
  }
  return std::make_shared<Image>(std::move(out), uint32_t(width), uint32_t(height));
}

std::string real_path(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return {};
  return buffer;
}

Result<std::vector<uint8_t>> read_file(const std::string& path) {
  // Without waiting: opening a FIFO for reading would wait for a writer, with the main thread.
  // A regular file reads as ever with the flag set.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return make_error("cannot read the image " + path + ": " + os_error_text(errno));
  struct stat st;
  std::vector<uint8_t> bytes;
  std::string failure;
  if (fstat(fd, &st) != 0) {
    failure = os_error_text(errno);
  } else if (!S_ISREG(st.st_mode)) {
    failure = "not a regular file";
  } else if (size_t(st.st_size) > kMaxFileBytes) {
    failure = "larger than 16 MiB";
  } else {
    bytes.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure = n < 0 ? os_error_text(errno) : "the file ended early";
        break;
      }
      done += size_t(n);
    }
  }
  close(fd);
  if (!failure.empty()) return make_error("cannot read the image " + path + ": " + failure);
  return bytes;
}

// A scalable image is drawn at whatever cost its content asks for (a few filters in a small
// file keep the main thread busy for minutes): only images of pixels are taken.
Result<void> scalable_refused(GdkPixbufFormat* format) {
  if (format == nullptr || !gdk_pixbuf_format_is_scalable(format)) return {};
  GFreePtr<gchar> name(gdk_pixbuf_format_get_name(format));
  return make_error("the bytes are a scalable image (" + std::string(name.get()) +
                    "), which is not taken: drawing one has no bound on its cost; give a PNG or "
                    "another image of pixels");
}

// Hands the bytes to the loader a part at a time, and stops once an animation has begun its
// second frame: only the first is kept, and the frames after it are not read at all (some
// loaders take longer per frame the more frames came before, so a small file of many frames
// would keep the main thread busy for minutes). False with `error` set when a part is refused.
bool write_until_first_frame(GdkPixbufLoader* loader, const std::vector<uint8_t>& bytes,
                             const std::string& refused, bool& first_frame_only, GError** error) {
  constexpr size_t kPart = size_t{64} << 10;
  for (size_t at = 0; at < bytes.size(); at += kPart) {
    if (!gdk_pixbuf_loader_write(loader, bytes.data() + at, std::min(kPart, bytes.size() - at),
                                 error)) {
      return false;
    }
    if (!refused.empty()) return true;
    GdkPixbufAnimation* animation = gdk_pixbuf_loader_get_animation(loader);
    if (animation && !gdk_pixbuf_animation_is_static_image(animation) &&
        gdk_pixbuf_loader_get_pixbuf(loader) != nullptr) {
      first_frame_only = at + kPart < bytes.size();
      return true;
    }
  }
  return true;
}

}  // namespace

Image::Image(std::vector<uint8_t> rgba, uint32_t width, uint32_t height)
    : rgba_(std::move(rgba)), width_(width), height_(height) {
  held += rgba_.size();
}

Image::~Image() {
  held -= rgba_.size();
}

size_t held_bytes() {
  return held.load();
}

Result<std::shared_ptr<Image>> from_rgba(std::vector<uint8_t> rgba, uint32_t width,
                                         uint32_t height) {
  if (auto ok = check_size(width, height); !ok) return ok.error();
  const uint64_t expected = uint64_t{width} * height * 4;
  if (rgba.size() != expected) {
    return make_error("an image of " + size_text(width, height) + " needs " +
                      std::to_string(expected) + " bytes of RGBA pixels, got " +
                      std::to_string(rgba.size()));
  }
  return std::make_shared<Image>(std::move(rgba), width, height);
}

Result<std::shared_ptr<Image>> decode(const std::vector<uint8_t>& bytes) {
  auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  // The size is known from the header, before any pixel is unpacked: too large stops there.
  std::string refused;
  SignalGuard sized = connect<void(GdkPixbufLoader*, int, int)>(
      loader.get(), "size-prepared", [&refused](GdkPixbufLoader* l, int width, int height) {
        auto ok = scalable_refused(gdk_pixbuf_loader_get_format(l));
        if (ok) ok = check_size(uint64_t(std::max(width, 0)), uint64_t(std::max(height, 0)));
        if (!ok) {
          refused = ok.message();
          // A size of 0 tells the format's loader to stop before it allocates the pixels.
          gdk_pixbuf_loader_set_size(l, 0, 0);
        }
      });
  GError* raw = nullptr;
  bool first_frame_only = false;
  bool written = write_until_first_frame(loader.get(), bytes, refused, first_frame_only, &raw);
  GErrorPtr write_error(raw);
  raw = nullptr;
  bool closed = gdk_pixbuf_loader_close(loader.get(), &raw);
  GErrorPtr close_error(raw);
  if (!refused.empty()) return make_error(refused);
  // An animation left after its first frame ends early, which its loader reports on closing.
  if (first_frame_only) {
    closed = true;
    close_error.reset();
  }
  GError* error = write_error ? write_error.get() : close_error.get();
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!written || !closed || pixbuf == nullptr) {
    return make_error(std::string("the bytes are not an image this desktop can read: ") +
                      (error ? error->message : "no image came out of them"));
  }
  return to_image(pixbuf);
}

Result<std::shared_ptr<Image>> load_file(const std::string& path,
                                         const std::vector<std::string>& allowed_dirs) {
  std::string dirs;
  for (const auto& dir : allowed_dirs) dirs += (dirs.empty() ? "" : ", ") + dir;
  const auto refused = [&] {
    return make_error("images are read only from the application's own directories (" + dirs +
                      "); `" + path + "` is outside them");
  };
  if (!path::is_absolute(path) || path.find('\0') != std::string::npos) return refused();
  const std::string normal = path::normalize(path);
  bool inside = false;
  for (const auto& dir : allowed_dirs) inside = inside || path::is_within(normal, dir);
  if (!inside) return refused();
  // Links are followed before the check, so a link inside the directories that points out of
  // them is refused too.
  const std::string real = real_path(normal);
  if (real.empty())
    return make_error("cannot read the image " + path + ": " + os_error_text(errno));
  inside = false;
  for (const auto& dir : allowed_dirs) {
    const std::string real_dir = real_path(dir);
    inside = inside || (!real_dir.empty() && real != real_dir && path::is_within(real, real_dir));
  }
  if (!inside) return refused();
  auto bytes = read_file(real);
  if (!bytes) return bytes.error();
  return decode(*bytes);
}

}  // namespace platform::image
