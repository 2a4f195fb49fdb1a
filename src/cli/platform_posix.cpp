#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "cli/platform.h"
#include "cli/platform_interrupt.h"

namespace ttr::cli::platform {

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
            if (raise_interrupt()) _exit(128 + received);  // asked twice
        }
    }).detach();
}

}  // namespace ttr::cli::platform
