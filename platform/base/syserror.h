// Copyright Tolvaro. Texts for operating-system error numbers.
#pragma once

#include <string>

#include "platform/base/result.h"

namespace platform {

// The C library's description of the error number, then " (os error N)", for example
// "No such file or directory (os error 2)". The description follows the process's message
// locale, as the C library gives it.
std::string os_error_text(int errnum);

// The same text as an Error.
Error os_error(int errnum);

}  // namespace platform
