#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "cli/platform.h"
#include "cli/platform_interrupt.h"

namespace ttr::cli::platform {

namespace {

// Windows calls this on a thread of its own, so it may take the mutex.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    if (raise_interrupt()) ::ExitProcess(128 + 2);  // asked twice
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

std::string utf8(const wchar_t* text) {
    const int length = ::lstrlenW(text);
    if (length == 0) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

std::vector<std::string> arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return {argv + 1, argv + argc};
    std::vector<std::string> out;
    for (int i = 1; i < count; ++i) out.push_back(utf8(wide[i]));
    ::LocalFree(wide);
    return out;
}

bool stderr_is_terminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int stderr_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return 80;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : 80;
}

void install_interrupt_handler() { ::SetConsoleCtrlHandler(on_console_event, TRUE); }

}  // namespace ttr::cli::platform
