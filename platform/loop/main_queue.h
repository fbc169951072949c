// Copyright Tolvaro. The one way onto the main thread.
//
// Every GTK and WebKit object is touched on the main (event-loop) thread only. Other threads post
// closures here: one FIFO, drained by one GSource, carried out in call order.
#pragma once

#include <functional>

namespace platform::loop {

// Posts `fn` to the main loop's queue and wakes the loop. False once the loop has ended.
bool post_to_main(std::function<void()> fn);
// Runs `fn` at once on the main thread, or posts it from any other thread.
bool run_on_main(std::function<void()> fn);
bool on_main_thread();
// Aborts with a message when called off the main thread (a programming error).
void assert_main_thread(const char* where);

}  // namespace platform::loop
