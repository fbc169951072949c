// Copyright Tolvaro. Opening addresses and paths with the desktop's launcher programs.
#include "platform/opener/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/base/syserror.h"
#include "platform/base/utf8.h"

namespace platform::opener {
namespace {

constexpr std::string_view kNulByte = "nul byte found in provided data";

// The paths execvp would try for `program`, in order: the program itself when it holds a "/",
// else each PATH directory joined with it (an empty entry is the working directory). Worked
// out before forking, so that the child only has to call execv.
std::vector<std::string> candidates_for(const std::string& program,
                                        const std::optional<std::string>& search_path) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return {program};
  const char* env = std::getenv("PATH");
  std::string path = search_path ? *search_path : env != nullptr ? env : "/bin:/usr/bin";
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? colon : colon - start);
    out.push_back(dir.empty() ? program : dir + "/" + program);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return out;
}

// Moves a descriptor above the standard three, so that setting up the child's standard
// streams can never overwrite it. Takes ownership of `fd`.
int above_standard_streams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

// What the launcher process does before it becomes the program. Only async-signal-safe calls:
// this runs in a child of a multi-threaded process.
[[noreturn]] void become_program(const std::vector<std::string>& candidates, char* const* argv,
                                 int devnull, int report) {
  ::setsid();
  for (int fd = 0; fd <= 2; ++fd) ::dup2(devnull, fd);
  // Nothing else of this process reaches the program: every other descriptor closes on exec.
  // (An older kernel without close_range leaves them to their own close-on-exec flags.)
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // The same error rules as execvp: a missing or unusable entry moves on, a refused permission
  // is remembered for the end, any other error ends the search at once.
  int error = ENOENT;
  bool denied = false;
  bool searched_all = true;
  for (const auto& candidate : candidates) {
    ::execv(candidate.c_str(), argv);
    error = errno;
    if (error == EACCES) {
      denied = true;
    } else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV &&
               error != ETIMEDOUT) {
      searched_all = false;
      break;
    }
  }
  if (searched_all && denied) error = EACCES;
  [[maybe_unused]] auto n = ::write(report, &error, sizeof error);
  ::_exit(127);
}

// Forks twice: the intermediate child only forks the launcher and exits, so the launcher is
// reparented at once and this process never has to wait for it. The launcher reports a failed
// exec through `report` (close-on-exec: a successful exec closes it without a word).
Result<void> fork_launcher(const std::vector<std::string>& candidates, char* const* argv,
                           int devnull, int pipe_read, int pipe_write) {
  pid_t intermediate = ::fork();
  if (intermediate == 0) {
    // _Fork skips the fork handlers, which may take locks that another thread of the parent
    // held at the first fork; this child may only make async-signal-safe calls.
    pid_t launcher = ::_Fork();
    if (launcher == 0) become_program(candidates, argv, devnull, pipe_write);
    if (launcher < 0) {
      int error = errno;
      [[maybe_unused]] auto n = ::write(pipe_write, &error, sizeof error);
    }
    ::_exit(0);
  }
  int fork_error = errno;
  // Only the launcher may hold the writing end now, so the read below ends when it has
  // executed the program or reported why it could not.
  ::close(pipe_write);
  if (intermediate < 0) return os_error(fork_error);
  while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  do {
    n = ::read(pipe_read, &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  if (n == sizeof error) return os_error(error);
  return {};
}

// The file's text; nothing when it cannot be read or is not UTF-8.
std::optional<std::string> read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = out.str();
  if (!utf8::is_valid(text)) return std::nullopt;
  return text;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return text;
}

// Whether the file's text, turned to lower case, holds `word`. An unreadable file does not.
bool mentions(const std::optional<std::string>& text, std::string_view word) {
  return text && lower(*text).find(word) != std::string::npos;
}

}  // namespace

Result<void> start_detached(const Command& command, const std::optional<std::string>& search_path) {
  const auto has_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (has_nul(command.program) || std::any_of(command.args.begin(), command.args.end(), has_nul)) {
    return make_error(std::string(kNulByte));
  }
  std::vector<std::string> candidates = candidates_for(command.program, search_path);
  std::vector<std::string> strings{command.program};
  strings.insert(strings.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int devnull = above_standard_streams(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (devnull < 0) return os_error(errno);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    int error = errno;
    ::close(devnull);
    return os_error(error);
  }
  int pipe_read = above_standard_streams(fds[0]);
  int pipe_write = above_standard_streams(fds[1]);
  if (pipe_read < 0 || pipe_write < 0) {
    int error = errno;
    for (int fd : {pipe_read, pipe_write, devnull}) {
      if (fd >= 0) ::close(fd);
    }
    return os_error(error);
  }
  Result<void> started = fork_launcher(candidates, argv.data(), devnull, pipe_read, pipe_write);
  ::close(devnull);
  ::close(pipe_read);
  return started;
}

struct WslProbe::Memo {
  std::once_flag kernel_once;
  std::once_flag docker_once;
  bool kernel = false;
  bool docker = false;
};

WslProbe::WslProbe(ProbeFiles files) : files_(std::move(files)), memo_(std::make_unique<Memo>()) {}
WslProbe::~WslProbe() = default;

bool WslProbe::is_wsl() const {
  std::call_once(memo_->kernel_once, [this] {
    // The release text normally ends in a line feed, which is dropped with its last character.
    auto release = read_text(files_.osrelease);
    if (release && !release->empty()) {
      size_t last = release->size() - 1;
      while (last > 0 && (static_cast<unsigned char>((*release)[last]) & 0xC0) == 0x80) --last;
      release->resize(last);
    }
    memo_->kernel =
        mentions(release, "microsoft") || mentions(read_text(files_.version), "microsoft");
  });
  if (!memo_->kernel) return false;
  std::call_once(memo_->docker_once, [this] {
    struct stat st {};
    memo_->docker = ::stat(files_.dockerenv.c_str(), &st) == 0 || [&] {
      // Exactly "docker", in lower case: this test does not fold case.
      auto cgroup = read_text(files_.cgroup);
      return cgroup && cgroup->find("docker") != std::string::npos;
    }();
  });
  return !memo_->docker;
}

Opener::Opener(ProbeFiles files, std::optional<std::string> search_path)
    : probe_(std::make_shared<WslProbe>(std::move(files))), search_path_(std::move(search_path)) {}

std::vector<Command> Opener::launchers(std::string_view target) const {
  std::string t(target);
  std::vector<Command> out;
  if (probe_->is_wsl()) out.push_back({"wslview", {t}});
  out.push_back({"xdg-open", {t}});
  out.push_back({"gio", {"open", t}});
  out.push_back({"gnome-open", {t}});
  out.push_back({"kde-open", {t}});
  return out;
}

Result<void> Opener::open(std::string_view target, const std::optional<std::string>& with) const {
  std::vector<Command> commands =
      with ? std::vector<Command>{{*with, {std::string(target)}}} : launchers(target);
  Result<void> last = make_error(std::string(kNulByte));
  for (const auto& command : commands) {
    last = start_detached(command, search_path_);
    if (last) return last;
  }
  return last;
}

}  // namespace platform::opener
