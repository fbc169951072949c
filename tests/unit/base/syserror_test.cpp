// Copyright Tolvaro. Tests of the operating-system error texts.
#include "platform/base/syserror.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// The test process never sets a locale, so the C library gives its untranslated texts.
TEST(OsError, DescriptionThenNumber) {
  struct Case {
    int errnum;
    const char* text;
  };
  const Case cases[] = {
      {ENOENT, "No such file or directory (os error 2)"},
      {EACCES, "Permission denied (os error 13)"},
      {EISDIR, "Is a directory (os error 21)"},
      {ENOSPC, "No space left on device (os error 28)"},
      {EROFS, "Read-only file system (os error 30)"},
      {0, "Success (os error 0)"},
      {123456, "Unknown error 123456 (os error 123456)"},
      {-1, "Unknown error -1 (os error -1)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::os_error_text(c.errnum), c.text);
  }
  EXPECT_EQ(platform::os_error(ENOENT).message, "No such file or directory (os error 2)");
}

}  // namespace
