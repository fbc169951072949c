// Copyright Tolvaro. Facts and ends of the running process that every part may need.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::loop {

// The process's arguments as given (raw bytes; not necessarily UTF-8), program name first.
std::vector<std::string> process_args();

// Prints "{message}" as a fatal report to standard error and ends the process with code 101.
[[noreturn]] void fatal(std::string_view message);

}  // namespace platform::loop
