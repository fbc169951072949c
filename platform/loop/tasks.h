// Copyright Tolvaro. The task runtime: a worker pool for work that must not hold up the loop.
#pragma once

#include <functional>

namespace platform::loop {

// Runs `task` on a worker thread. Returns at once; nobody waits for the task. Tasks may block
// (network, bus calls); the pool grows to keep the loop and other tasks moving.
void spawn(std::function<void()> task);

}  // namespace platform::loop
