// Copyright Tolvaro. The running executable's path, and lossy UTF-8 text from raw bytes.
#include "platform/base/self_exe.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/base/syserror.h"

namespace platform {

Result<std::string> read_link_target(const std::string& link) {
  // readlink does not say whether it truncated, so grow the buffer until the target fits with
  // room to spare.
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return os_error(errno);
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char lead = at(i);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // The number of continuation bytes and the range allowed for the first of them; later
    // ones are always 80..BF. This rules out overlong forms, surrogates and values above
    // U+10FFFF at the earliest byte, which is what makes a subpart maximal.
    size_t need = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    }
    size_t j = i + 1;
    size_t taken = 0;
    while (taken < need && j < bytes.size() && at(j) >= lower && at(j) <= upper) {
      lower = 0x80;
      upper = 0xBF;
      ++j;
      ++taken;
    }
    if (need > 0 && taken == need) {
      out.append(bytes.substr(i, j - i));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i = j;
  }
  return out;
}

std::string_view file_name_of(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace platform
