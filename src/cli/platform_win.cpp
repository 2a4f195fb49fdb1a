#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "cli/platform.h"

namespace ttr::cli::platform {

namespace {

struct Interrupt {
    std::atomic<bool> raised{false};
    std::mutex mutex;  //!< pairs with woken for sleepers
    std::condition_variable woken;
};

// Never destroyed: Windows may run the console handler on its own thread
// while the process runs its static destructors at exit.
Interrupt& interrupt() {
    static Interrupt& state = *new Interrupt;
    return state;
}

// Windows calls this on a thread of its own, so it may take the mutex.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    if (interrupt().raised.exchange(true)) ::ExitProcess(128 + 2);  // asked twice
    std::lock_guard lock(interrupt().mutex);
    interrupt().woken.notify_all();
    return TRUE;
}

// The texts are UTF-8; a console shows them as such only in that code page,
// which belongs to the console and outlives the program unless given back.
struct Utf8Console {
    UINT before = ::GetConsoleOutputCP();
    Utf8Console() {
        if (before != 0) ::SetConsoleOutputCP(CP_UTF8);
    }
    ~Utf8Console() {
        if (before != 0) ::SetConsoleOutputCP(before);
    }
};
const Utf8Console utf8_console;

}  // namespace

bool stderr_is_terminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void install_interrupt_handler() { ::SetConsoleCtrlHandler(on_console_event, TRUE); }

bool interrupted() { return interrupt().raised.load(); }

bool sleep_until(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(interrupt().mutex);
    return interrupt().woken.wait_until(lock, until, [] { return interrupt().raised.load(); });
}

std::string local_timestamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    std::tm utc{};
    ::localtime_s(&local, &seconds);
    ::gmtime_s(&utc, &seconds);
    // The offset is how far local time is ahead of UTC at this very second
    // (daylight saving included); _mkgmtime reads both as UTC.
    std::tm local_as_utc = local;
    const long offset = static_cast<long>(::_mkgmtime(&local_as_utc) - ::_mkgmtime(&utc));
    const long offset_abs = offset < 0 ? -offset : offset;
    char text[128];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis), offset < 0 ? '-' : '+', offset_abs / 3600, offset_abs % 3600 / 60);
    return text;
}

}  // namespace ttr::cli::platform
