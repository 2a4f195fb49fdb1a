#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "cli/platform.h"

namespace ttr::cli::platform {

namespace {

struct Interrupt {
    std::atomic<bool> raised{false};
    std::mutex mutex;  //!< pairs with woken for sleepers
    std::condition_variable woken;
};

// Never destroyed: the signal thread is never joined and may still wake
// sleepers while the process runs its static destructors at exit.
Interrupt& interrupt() {
    static Interrupt& state = *new Interrupt;
    return state;
}

}  // namespace

std::vector<std::string> arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

int stderr_columns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void install_interrupt_handler() {
    // Blocked here and in every thread started later, and taken by sigwait
    // on a thread of their own: no system call of an exchange is ever cut
    // short by EINTR, and the handler may take a mutex.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A reader that goes away (`watch | head -1`) makes a write fail, which
    // ends a watch as Ctrl-C does, with its summary, instead of killing it.
    std::signal(SIGPIPE, SIG_IGN);
    std::thread([signals] {
        for (;;) {
            int received = 0;
            if (sigwait(&signals, &received) != 0) continue;
            if (interrupt().raised.exchange(true)) _exit(128 + received);  // asked twice
            std::lock_guard lock(interrupt().mutex);
            interrupt().woken.notify_all();
        }
    }).detach();
}

bool interrupted() { return interrupt().raised.load(); }

bool sleep_until(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(interrupt().mutex);
    return interrupt().woken.wait_until(lock, until, [] { return interrupt().raised.load(); });
}

}  // namespace ttr::cli::platform
