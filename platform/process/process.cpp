// Copyright Tolvaro. Process control for the pages.
#define G_LOG_DOMAIN "platform-process"

#include "platform/loop/process.h"
#include "platform/process/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/app/description.h"
#include "platform/base/syserror.h"

namespace platform::process {

// Ends or relaunches the application when a page asks. exit reads a 32-bit code, asks the
// application to exit and then resolves the call; restart prepares the exit and replaces the
// process through execv, so a reply is sent only if that fails. Codes are range-checked before
// narrowing: 2147483648 is an invalid value, 1.5 an invalid type.
Result<int32_t> read_i32(std::string_view cmd, std::string_view key, const args::Payload& payload) {
  auto value = args::read_value(cmd, key, payload);
  if (!value) return value.error();
  const nlohmann::json& v = *value;
  // The unsigned form goes first because is_number_integer() is true for it too, and a number
  // above the int64_t range would turn negative when read as signed.
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    if (n <= uint64_t(std::numeric_limits<int32_t>::max())) return int32_t(n);
    return args::wrap_arg_error(cmd, key, args::invalid_value(v, "i32"));
  }
  if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max()) {
      return int32_t(n);
    }
    return args::wrap_arg_error(cmd, key, args::invalid_value(v, "i32"));
  }
  return args::wrap_arg_error(cmd, key, args::invalid_type(v, "i32"));
}

std::string relaunch_path(std::string_view bundle_type) {
  // An AppImage runs from a mount of its image, which an update has replaced on disk: the new
  // version starts from the image itself, which the AppImage runtime names in APPIMAGE.
  if (bundle_type == "appimage") {
    const char* image = std::getenv("APPIMAGE");
    struct stat info {};
    // If one of these tests fails, the path falls back to the running executable.
    if (image && image[0] == '/' && ::stat(image, &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(image, X_OK) == 0) {
      return image;
    }
  }
  return "/proc/self/exe";
}

Error restart_process(std::string_view bundle_type) {
  auto args = loop::process_args();
  std::string path = relaunch_path(bundle_type);
  if (path != "/proc/self/exe" && !args.empty()) args[0] = path;
  std::vector<char*> argv;
  // The pointers refer to the strings in `args`, which must stay alive and unchanged until execv;
  // the list has to end with a null pointer.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // execv discards what is still in the stdio buffers, so they are written out first.
  std::fflush(stdout);
  std::fflush(stderr);
  execv(path.c_str(), argv.data());
  return os_error(errno);
}

Result<void> ProcessControl::init(app::AppHandle&, const nlohmann::json&) {
  return {};
}

bool ProcessControl::handle_command(ipc::Call& call) {
  if (call.command == "exit") {
    auto code = read_i32(call.command, "code", call.payload);
    if (!code) {
      call.reply.reject(code.message());
      return true;
    }
    call.app.exit(*code);
    call.reply.resolve(nullptr);
    return true;
  }
  if (call.command == "restart") {
    // Has to come before the restart, as nothing here runs after a successful execv.
    call.app.prepare_exit();
    Error failed = restart_process(call.app.description().bundle_type);
    call.reply.reject(failed.message);
    return true;
  }
  return false;
}

}  // namespace platform::process
