// Copyright Tolvaro. Life cycle of the main queue, for the application builder and tests.
#pragma once

namespace platform::loop {

// Records the calling thread as the main thread and attaches the queue's source to the default
// main context. Closures posted before this wait in the queue.
void attach_main_queue();
// Marks the loop as ended: later posts fail and closures still queued are dropped unrun.
void close_main_queue();
bool main_queue_closed();

}  // namespace platform::loop
