// Copyright Tolvaro. Installing a verified package over the running application image.
#include "platform/updater/install.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/base/syserror.h"
#include "platform/updater/download.h"

namespace platform::updater {
namespace {

constexpr std::string_view kNotInstalled = "the update could not be installed: ";
constexpr std::size_t kBlock = std::size_t{1} << 20;

Error not_installed(const std::string& why) {
  return make_error(std::string(kNotInstalled) + why);
}

Error os_failure(const std::string& what, int error) {
  return not_installed(what + ": " + os_error_text(error));
}

std::string directory_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string file_name(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An AppImage is an ELF program whose header carries "AI" and the format's version (1 or 2) at
// offset 8; anything else (an archive, a page of HTML) would leave nothing to start.
bool is_appimage(int fd, std::uint64_t size) {
  std::array<unsigned char, 11> head{};
  if (size < head.size() || ::pread(fd, head.data(), head.size(), 0) != ssize_t(head.size())) {
    return false;
  }
  return head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F' && head[8] == 'A' &&
         head[9] == 'I' && (head[10] == 1 || head[10] == 2);
}

// The new image's file beside the old one, until it is renamed over it.
struct NewImage {
  UniqueFd fd;
  std::string name;        // its name once it has one
  bool anonymous = false;  // made with O_TMPFILE: no name until linked
  ~NewImage() {
    if (!name.empty()) ::unlink(name.c_str());
  }
};

Result<void> open_beside(const std::string& image, NewImage& out) {
  const std::string dir = directory_of(image);
  out.fd = UniqueFd(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (out.fd) {
    out.anonymous = true;
    return {};
  }
  std::string pattern = dir + "/." + file_name(image) + ".update-XXXXXX";
  out.fd = UniqueFd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!out.fd) return os_failure("cannot write beside `" + image + "`", errno);
  out.name = pattern;
  return {};
}

Result<void> copy_package(int from, std::uint64_t size, int to, const InstallHooks& hooks) {
  std::vector<char> block(kBlock);
  std::uint64_t done = 0;
  while (done < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size - done));
    ssize_t got = ::pread(from, block.data(), want, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return os_failure("cannot read the package", got < 0 ? errno : EIO);
    for (ssize_t put = 0; put < got;) {
      ssize_t n = ::write(to, block.data() + put, static_cast<std::size_t>(got - put));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return os_failure("cannot write the new image", errno);
      put += n;
    }
    done += static_cast<std::uint64_t>(got);
    if (hooks.after_block) hooks.after_block(done);
  }
  return {};
}

// Gives an anonymous file a name beside the image (an unused one), so it can be renamed.
Result<void> link_beside(const std::string& image, NewImage& out) {
  const std::string proc = "/proc/self/fd/" + std::to_string(out.fd.get());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = directory_of(image) + "/." + file_name(image) + ".update-" +
                            std::to_string(::getpid()) + "-" + std::to_string(attempt);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      out.name = candidate;
      return {};
    }
    if (errno != EEXIST) return os_failure("cannot write beside `" + image + "`", errno);
  }
  return not_installed("cannot find a free name beside `" + image + "`");
}

// The old image's owner and mode for the new one. The owner is kept where this process may
// give it (as root); the set-user-ID and set-group-ID bits only while the new file has the old
// one's owner and group, as cp -p does, since otherwise a program that ran as one user would
// start running as another.
mode_t kept_mode(const struct stat& old, int fd) {
  [[maybe_unused]] int kept_owner = ::fchown(fd, old.st_uid, old.st_gid);  // best effort
  mode_t mode = old.st_mode & 07777;
  struct stat now {};
  if (::fstat(fd, &now) != 0) return mode & 0777;
  if (now.st_uid != old.st_uid) mode &= ~mode_t(S_ISUID);
  if (now.st_gid != old.st_gid) mode &= ~mode_t(S_ISGID);
  return mode;
}

}  // namespace

Result<std::string> install_target(const std::string& bundle_type,
                                   const std::optional<std::string>& appimage) {
  if (bundle_type != "appimage") {
    return not_installed("installing is only supported for AppImage bundles, and this program " +
                         (bundle_type.empty() ? std::string("records no bundle type")
                                              : "is a `" + bundle_type + "` bundle"));
  }
  if (!appimage || appimage->empty()) {
    return not_installed("the APPIMAGE variable is not set, so the running image is unknown");
  }
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(appimage->c_str(), nullptr),
                                                   &std::free);
  if (!real) return os_failure("the running image `" + *appimage + "` (APPIMAGE)", errno);
  struct stat st {};
  if (::stat(real.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return not_installed("the running image `" + *appimage + "` (APPIMAGE) is not a regular file");
  }
  return std::string(real.get());
}

Result<void> install_appimage(int package_fd, std::uint64_t size, const std::string& image,
                              const InstallHooks& hooks) {
  if (!is_appimage(package_fd, size)) return not_installed("the package is not an AppImage");
  struct stat old {};
  if (::stat(image.c_str(), &old) != 0) return os_failure("cannot read `" + image + "`", errno);
  if (!S_ISREG(old.st_mode)) return not_installed("`" + image + "` is not a regular file");
  NewImage fresh;
  if (auto opened = open_beside(image, fresh); !opened) return opened;
  if (auto copied = copy_package(package_fd, size, fresh.fd.get(), hooks); !copied) return copied;
  if (::fchmod(fresh.fd.get(), kept_mode(old, fresh.fd.get())) != 0) {
    return os_failure("cannot give the new image the mode of the old one", errno);
  }
  if (::fsync(fresh.fd.get()) != 0) return os_failure("cannot flush the new image", errno);
  if (fresh.anonymous) {
    if (auto linked = link_beside(image, fresh); !linked) return linked;
  }
  if (::rename(fresh.name.c_str(), image.c_str()) != 0) {
    return os_failure("cannot replace `" + image + "`", errno);
  }
  fresh.name.clear();  // it is the image now
  UniqueFd dir(::open(directory_of(image).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());  // the rename itself reaches the disk
  return {};
}

}  // namespace platform::updater
