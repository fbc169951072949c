// Copyright Tolvaro. The demo application's parts.
#pragma once

#include <string>

#include "platform/runtime/builder.h"
#include "platform/window/window.h"

namespace demo {

// One line on standard output, flushed, for the test to read.
void say(const std::string& line);
// The demo's own commands (bare keys); false for a name it does not know.
bool dispatch(platform::ipc::Call& call);
// The test-only probes among them (demo_probes.cpp).
bool dispatch_probe(platform::ipc::Call& call);

}  // namespace demo
