#include "cli/platform_interrupt.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "cli/platform.h"

namespace ttr::cli::platform {

namespace {

struct Interrupt {
    std::atomic<bool> raised{false};
    std::mutex mutex;  //!< pairs with woken for sleepers
    std::condition_variable woken;
};

// Never destroyed: the thread that raises it (the signal thread, never
// joined, or Windows' console handler) may still wake sleepers while the
// process runs its static destructors at exit.
Interrupt& interrupt() {
    static Interrupt& state = *new Interrupt;
    return state;
}

}  // namespace

bool raise_interrupt() {
    if (interrupt().raised.exchange(true)) return true;
    std::lock_guard lock(interrupt().mutex);
    interrupt().woken.notify_all();
    return false;
}

bool interrupted() { return interrupt().raised.load(); }

bool sleep_until(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(interrupt().mutex);
    return interrupt().woken.wait_until(lock, until, [] { return interrupt().raised.load(); });
}

}  // namespace ttr::cli::platform
