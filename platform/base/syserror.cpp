// Copyright Tolvaro. Texts for operating-system error numbers.
#include "platform/base/syserror.h"

#include <cstring>

namespace platform {
namespace {

// strerror_r comes in two shapes: the GNU one returns the text (which may or may not be in the
// buffer), the POSIX one fills the buffer and returns 0 on success. Overloads pick the right
// reading for whichever the C library declares.
[[maybe_unused]] const char* strerror_text(const char* gnu_result, const char*) {
  return gnu_result;
}
[[maybe_unused]] const char* strerror_text(int posix_result, const char* buffer) {
  return posix_result == 0 ? buffer : nullptr;
}

}  // namespace

std::string os_error_text(int errnum) {
  char buffer[256] = {};
  const char* text = strerror_text(strerror_r(errnum, buffer, sizeof buffer), buffer);
  std::string out = text != nullptr ? text : "Unknown error " + std::to_string(errnum);
  return out + " (os error " + std::to_string(errnum) + ")";
}

Error os_error(int errnum) {
  return make_error(os_error_text(errnum));
}

}  // namespace platform
