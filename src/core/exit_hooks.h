// How the process ends.
//
// Worker threads are detached and may be asleep or holding the link lock when
// the window closes. Destroying the application object or running static
// destructors under them would be a use-after-free, so the process runs its
// exit hooks, flushes its streams and leaves with _Exit: nothing is destroyed.
#pragma once

#include <functional>

namespace ttr {

// Registers a hook; hooks run once, latest first. Returns an id for removal.
// The first hook also registers run_exit_hooks with std::atexit, so that an
// ending through the C library's exit() runs them too: Qt leaves that way
// when the display connection breaks.
int add_exit_hook(std::function<void()> hook);
void remove_exit_hook(int id);
// Runs the registered hooks (each at most once over the process's life);
// end_process, std::exit and a test may all call it.
void run_exit_hooks();
// Runs the hooks, flushes standard output and error and ends the process.
[[noreturn]] void end_process(int status);

}  // namespace ttr
