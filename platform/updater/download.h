// Copyright Tolvaro. Downloading an update package into a private file and verifying it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/updater/http.h"

namespace platform::updater {

// Bounds of a package download. The overall limit scales with the size: the base time plus
// what the package takes at the slowest rate still accepted (the size cap when the server
// gives no length).
struct DownloadLimits {
  std::chrono::seconds connect_timeout{30};
  std::chrono::milliseconds stall_time{std::chrono::seconds(30)};
  std::chrono::milliseconds base_time{std::chrono::minutes(2)};
  std::uint64_t slowest_rate = 32 * 1024;  // bytes per second
  std::uint64_t max_size = std::uint64_t{512} << 20;
  long max_redirects = 10;
};

// The overall time limit for a package of `size` bytes (the cap when unknown).
std::chrono::milliseconds download_time_limit(const DownloadLimits& limits,
                                              std::optional<std::uint64_t> size);

// A file descriptor, closed when the object goes.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A downloaded package whose signature has been verified: a private file with no name (only
// this descriptor reaches it), which goes when the Package goes.
struct Package {
  UniqueFd fd;
  std::uint64_t size = 0;
};

struct DownloadRequest {
  std::string url;            // the platform entry's address
  std::string signature;      // the platform entry's minisign signature text
  std::string pubkey;         // the compiled-in key that must have made it
  std::string temp_dir;       // where the private file is made
  http::Transport transport;  // certificates and flags; the limits come from `limits`
  DownloadLimits limits;
};

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> length)> started;
  std::function<void(std::uint64_t chunk_length)> chunk;
  std::function<void()> finished;  // every byte is in; the verification follows
};

using DownloadDone = std::function<void(Result<std::shared_ptr<Package>>)>;

// Downloads the package on the main context that is the thread default now, then verifies its
// signature off that thread. `done` runs once, there: with the verified package, or with a
// text that says what failed (a package that does not verify is refused and removed).
void start_download(DownloadRequest request, DownloadEvents events, DownloadDone done);

// Verifies the file's contents against the signature and key (blocking; any thread).
Result<void> verify_package(int fd, std::uint64_t size, const std::string& pubkey,
                            const std::string& signature);

}  // namespace platform::updater
