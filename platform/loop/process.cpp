// Copyright Tolvaro. Facts and ends of the running process.
#include "platform/loop/process.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace platform::loop {

// Recovers the process's arguments from /proc and provides the abrupt exit for errors that cannot
// be handled.
std::vector<std::string> process_args() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    // The last argument may lack its NUL. "a\0b\0" gives "a" and "b", with no empty third.
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

void fatal(std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
  std::fflush(stderr);
  // _exit runs no destructors or exit handlers, so the streams are flushed by hand first.
  _exit(101);
}

}  // namespace platform::loop
