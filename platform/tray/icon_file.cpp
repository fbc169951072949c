// Copyright Tolvaro. Tray image files.
#include "platform/tray/icon_file.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/base/gobject_ptr.h"
#include "platform/base/syserror.h"

namespace platform::tray {
namespace {

// Encodes RGBA pixels as PNG and stores them as files named after a tray id. The directory comes
// from private_dir, which creates and checks one, or is a given one that check_icon_dir can
// examine; the two writers do not check it again. write_icon_png replaces an earlier file of the
// same id, while write_new_file leaves an existing file alone. The functions share no state and
// report failures through Result.
constexpr uint32_t kMaxSide = 1024;

// The mask drops the file type bits, so 040755 prints as 0755.
std::string mode_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The directory must be ours alone: a directory, not a link, owned by us, mode 0700 or less.
Result<void> check_private(const std::string& dir) {
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) {
    return make_error("cannot use the directory " + dir + ": " + os_error_text(errno));
  }
  if (!S_ISDIR(st.st_mode)) return make_error(dir + " is not a directory");
  if (st.st_uid != geteuid()) {
    return make_error("the directory " + dir + " belongs to another user (uid " +
                      std::to_string(st.st_uid) + ")");
  }
  // Any group or other bit refuses the directory, even read access: 0750 & 077 leaves 050.
  if ((st.st_mode & 077) != 0) {
    return make_error("the directory " + dir + " is open to other users (mode " +
                      mode_text(st.st_mode) + ")");
  }
  return {};
}

}  // namespace

// Looser than check_private: others may read the directory but not write to it, so 0755 passes and
// 0775 fails with 020 left over.
Result<void> check_icon_dir(const std::string& dir) {
  const std::string head = "`" + dir + "` cannot hold tray icon files: ";
  struct stat st;
  if (dir.empty() || dir.front() != '/') return make_error(head + "it is not an absolute path");
  if (lstat(dir.c_str(), &st) != 0) return make_error(head + os_error_text(errno));
  // lstat reports the link itself, so the directory test below would refuse it too; testing here
  // first gives the more exact message.
  if (S_ISLNK(st.st_mode)) return make_error(head + "it is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return make_error(head + "it is not a directory");
  if (st.st_uid != geteuid()) {
    return make_error(head + "it belongs to another user (uid " + std::to_string(st.st_uid) + ")");
  }
  if ((st.st_mode & 022) != 0) {
    return make_error(head + "others may write to it (mode " + mode_text(st.st_mode) + ")");
  }
  return {};
}

Result<std::vector<uint8_t>> encode_png(const Image& image) {
  // Checked before any arithmetic: with sides up to 1024 the pixel data is at most 4194304 bytes,
  // and the int casts below cannot overflow.
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    return make_error("tray icon size " + std::to_string(image.width) + "x" +
                      std::to_string(image.height) + " is outside 1x1 to 1024x1024");
  }
  const size_t expected = size_t{image.width} * image.height * 4;
  // The pixbuf is given only a pointer and the dimensions, so a shorter buffer would be read past
  // its end.
  if (image.rgba.size() != expected) {
    return make_error("tray icon of " + std::to_string(image.width) + "x" +
                      std::to_string(image.height) + " needs " + std::to_string(expected) +
                      " bytes of RGBA pixels, got " + std::to_string(image.rgba.size()));
  }
  // The pixbuf reads the caller's pixels in place; it is gone before this function returns.
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr));
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", &error, nullptr)) {
    GErrorPtr owned(error);
    return make_error(std::string("cannot encode the tray icon as PNG: ") + owned->message);
  }
  // GLib allocated the buffer; it is freed on return, after the bytes have been copied into the
  // vector.
  GFreePtr<gchar> owned(buffer);
  const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
  return std::vector<uint8_t>(bytes, bytes + size);
}

Result<std::string> private_dir(std::string_view name) {
  // The name must be a single path component, or the result could lie outside the base directory.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return make_error("invalid directory name `" + std::string(name) + "`");
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base;
  if (runtime != nullptr && runtime[0] == '/') {
    base = runtime;
  } else {
    base = g_get_user_cache_dir();
    if (g_mkdir_with_parents(base.c_str(), 0700) != 0) {
      return make_error("cannot create the directory " + base + ": " + os_error_text(errno));
    }
  }
  std::string dir = base + "/" + std::string(name);
  // An existing directory is accepted here because mkdir leaves its mode and owner as they were;
  // check_private then decides whether it will do.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return make_error("cannot create the directory " + dir + ": " + os_error_text(errno));
  }
  if (Result<void> ok = check_private(dir); !ok) return ok.error();
  return dir;
}

// An id of plain characters is its own stem. Otherwise each other byte becomes "_" and a hash of
// the original id is appended, because "a.b" and "a/b" would both give "a_b". An empty id gives
// "tray-811c9dc5", the hash's starting value.
std::string icon_file_stem(std::string_view id) {
  std::string stem;
  bool replaced = id.empty();
  for (char c : id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    stem += plain ? c : '_';
    replaced = replaced || !plain;
  }
  if (!replaced) return stem;
  // FNV-1a over the id's bytes: stable across runs, so the file name is too.
  uint32_t hash = 2166136261u;
  for (char c : id) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  // Room for the hyphen, eight hex digits and the terminating null.
  char suffix[10];
  std::snprintf(suffix, sizeof suffix, "-%08x", hash);
  return (stem.empty() ? "tray" : stem) + suffix;
}

Result<std::string> write_icon_png(const std::string& dir, std::string_view id,
                                   const Image& image) {
  Result<std::vector<uint8_t>> png = encode_png(image);
  if (!png) return png.error();
  std::string path = dir + "/" + icon_file_stem(id) + ".png";
  GError* error = nullptr;
  // The consistent mode writes a temporary file and renames it over the path, so a reader finds
  // the old image or the new one, not half of one.
  if (!g_file_set_contents_full(path.c_str(), reinterpret_cast<const gchar*>(png->data()),
                                static_cast<gssize>(png->size()), G_FILE_SET_CONTENTS_CONSISTENT,
                                0600, &error)) {
    GErrorPtr owned(error);
    return make_error("cannot write the tray icon file: " + std::string(owned->message));
  }
  return path;
}

Result<bool> write_new_file(const std::string& path, const std::string& bytes) {
  // O_EXCL makes the existence test and the creation one step; a symbolic link at the path also
  // counts as existing, and the answer is then false, not an error.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) return false;
  if (fd < 0)
    return make_error("cannot write the tray icon file " + path + ": " + os_error_text(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so each round continues at done; an interrupted call
    // is simply repeated.
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The text is taken first, since close and unlink may change errno. Removing the partial
      // file lets a later call with this path create it anew instead of returning false.
      std::string why = os_error_text(errno);
      close(fd);
      (void)unlink(path.c_str());
      return make_error("cannot write the tray icon file " + path + ": " + why);
    }
    done += size_t(n);
  }
  close(fd);
  return true;
}

}  // namespace platform::tray
