// SerialPort on the Win32 communications API.
#include "link/serial_port.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <string>
#include <thread>

namespace ttr {

namespace {

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string narrow(const wchar_t* text, std::size_t length) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

// The system's own message, without the line break and full stop it ends with.
std::string os_text(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = n > 0 ? narrow(buffer, n) : "error " + std::to_string(error);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

PortCause cause_of_os_error(int error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return PortCause::NoSuchPort;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED: return PortCause::NotSerial;
    case ERROR_ACCESS_DENIED:  // what Windows says for a port another program holds
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY: return PortCause::Busy;
    case ERROR_BAD_COMMAND:  // a USB adapter pulled out while open
    case ERROR_NOT_READY:    // wine, once the terminal behind the port is gone
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_OPERATION_ABORTED: return PortCause::Unplugged;
    case ERROR_PRIVILEGE_NOT_HELD: return PortCause::NoAccess;
    case ERROR_INVALID_HANDLE: return PortCause::NotOpen;
    case ERROR_TIMEOUT:
    case ERROR_COUNTER_TIMEOUT: return PortCause::Stalled;
    default: return PortCause::Other;
    }
}

int os_error_of(PortCause cause) {
    switch (cause) {
    case PortCause::NoSuchPort: return ERROR_FILE_NOT_FOUND;
    case PortCause::NotSerial: return ERROR_INVALID_FUNCTION;
    case PortCause::Busy: return ERROR_SHARING_VIOLATION;
    case PortCause::NoAccess: return ERROR_PRIVILEGE_NOT_HELD;
    case PortCause::Unplugged: return ERROR_DEVICE_NOT_CONNECTED;
    case PortCause::NotOpen: return ERROR_INVALID_HANDLE;
    case PortCause::Stalled: return ERROR_TIMEOUT;
    case PortCause::Other: break;
    }
    return ERROR_GEN_FAILURE;
}

std::string os_error_text(int error) { return os_text(static_cast<DWORD>(error)); }

namespace {

[[noreturn]] void fail(DWORD error) {
    throw LinkError(describe_os_error(static_cast<int>(error)), cause_of_os_error(static_cast<int>(error)));
}

[[noreturn]] void fail_at(const std::string& path, DWORD error) {
    throw LinkError(path + ": " + describe_os_error(static_cast<int>(error)), cause_of_os_error(static_cast<int>(error)));
}

HANDLE as_handle(void* handle) { return static_cast<HANDLE>(handle); }

// "COM10" and above open only through the device namespace; "COM1" works
// either way, so every bare name goes through it.
std::wstring device_name(const std::string& path) {
    if (path.rfind("\\\\", 0) == 0) return widen(path);
    return L"\\\\.\\" + widen(path);
}

int timeout_ms(const LineSettings& settings) {
    return static_cast<int>(std::lround(std::max(settings.timeout_s, 0.0) * 1000));
}

void apply_settings(HANDLE h, const std::string& path, const LineSettings& settings) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(h, &dcb)) fail_at(path, ::GetLastError());
    dcb.BaudRate = static_cast<DWORD>(settings.baudrate);
    dcb.ByteSize = 8;
    dcb.Parity = settings.parity == Parity::Even ? EVENPARITY
                 : settings.parity == Parity::Odd ? ODDPARITY
                                                  : NOPARITY;
    dcb.StopBits = settings.stop_bits == StopBits::Two ? TWOSTOPBITS : ONESTOPBIT;
    // Raw bytes, no flow control, errors reported but never stopping reads.
    dcb.fBinary = TRUE;
    dcb.fParity = settings.parity != Parity::None;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(h, &dcb)) fail_at(path, ::GetLastError());
    // A driver may round or refuse the speed silently; only reading back shows.
    DCB now{};
    now.DCBlength = sizeof now;
    if (!::GetCommState(h, &now)) fail_at(path, ::GetLastError());
    if (now.BaudRate != dcb.BaudRate) {
        throw LinkError(path + ": драйвер не принял скорость " + std::to_string(settings.baudrate) + " бод");
    }

    // Reads return once the bytes asked for are in, or when the read time-out
    // has passed (never at once: a constant of 0 would mean no time-out at
    // all). Writes get a bound too, so that a stuck driver cannot hold the
    // link for ever: write_bound()'s 12 bit times a byte and its margin.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(std::max(timeout_ms(settings), 1));
    timeouts.WriteTotalTimeoutMultiplier = static_cast<DWORD>(12000 / std::max(settings.baudrate, 1) + 1);
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(kWriteMargin.count());
    if (!::SetCommTimeouts(h, &timeouts)) fail_at(path, ::GetLastError());
}

// Bytes waiting in the driver; line errors (framing, parity, overrun) are
// cleared on the way, as the termios port drops such bytes silently.
std::optional<DWORD> queued_input(HANDLE h) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(h, &errors, &status)) return std::nullopt;
    return status.cbInQue;
}

// No sharing: a second open, here or in another program, is refused.
HANDLE open_exclusive(const std::string& path) {
    HANDLE h = ::CreateFileW(device_name(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail_at(path, ::GetLastError());
    // A file or a pipe opens too, but is no line at all.
    if (::GetFileType(h) != FILE_TYPE_CHAR) {
        ::CloseHandle(h);
        fail_at(path, ERROR_INVALID_FUNCTION);
    }
    return h;
}

}  // namespace

// A USB adapter's latency timer is its driver's setting on Windows (in the
// Device Manager), out of a program's reach: the port is only opened, to
// tell a busy or missing one.
bool probe_low_latency(const std::string& path) {
    ::CloseHandle(open_exclusive(path));
    return false;
}

// The line's settings are only applied through a handle that may also write,
// so a read-only port's refusal to write is write_all()'s alone.
void SerialPort::open_as(const std::string& path, const LineSettings& settings, bool read_only) {
    close();
    if (settings.baudrate <= 0) refuse_baud(path, settings.baudrate);
    HANDLE h = open_exclusive(path);
    try {
        apply_settings(h, path, settings);
        ::PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    } catch (...) {
        ::CloseHandle(h);
        throw;
    }
    handle_ = h;
    low_latency_ = false;
    read_only_ = read_only;
    path_ = path;
    settings_ = settings;
}

void SerialPort::close() {
    if (!handle_) return;
    // What a stalled line never sent goes, rather than hold the close.
    if (stalled_) ::PurgeComm(as_handle(handle_), PURGE_TXABORT | PURGE_TXCLEAR);
    ::CloseHandle(as_handle(handle_));
    handle_ = nullptr;
    stalled_ = false;
}

// A USB adapter pulled out makes every call on its handle fail; that is how
// it shows here, as a hang-up does on POSIX.
bool SerialPort::is_open() const { return handle_ && !stalled_ && queued_input(as_handle(handle_)).has_value(); }

// The write time-outs set at open bound each WriteFile by the same rule as
// write_bound(); a write that ends with bytes unsent has missed it.
void SerialPort::write_all(const Bytes& bytes, Clock::time_point deadline) {
    if (!handle_ || stalled_ || read_only_) fail(ERROR_INVALID_HANDLE);
    const auto start = Clock::now();
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!::WriteFile(as_handle(handle_), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                         nullptr)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_TIMEOUT || error == ERROR_COUNTER_TIMEOUT) stall(start);
            fail(error);
        }
        if (written == 0 || Clock::now() >= deadline) stall(start);
        done += written;
    }
}

std::size_t SerialPort::bytes_waiting() {
    if (!handle_) fail(ERROR_INVALID_HANDLE);
    const auto n = queued_input(as_handle(handle_));
    if (!n) fail(::GetLastError());
    return *n;
}

Bytes SerialPort::read_exact(std::size_t n) {
    if (!handle_) fail(ERROR_INVALID_HANDLE);
    // The read time-out set at open bounds the wait; callers ask for bytes
    // that are already waiting, so it is rarely spent.
    Bytes out(n);
    DWORD got = 0;
    if (n > 0 && !::ReadFile(as_handle(handle_), out.data(), static_cast<DWORD>(n), &got, nullptr)) {
        fail(::GetLastError());
    }
    out.resize(got);
    return out;
}

bool SerialPort::wait_readable(std::chrono::milliseconds timeout) {
    if (!handle_) fail(ERROR_INVALID_HANDLE);
    // Waiting on comm events (WaitCommEvent) is not there on every driver,
    // so the input queue is looked at in short steps.
    constexpr auto kStep = std::chrono::milliseconds(1);
    const auto deadline = std::chrono::steady_clock::now() + std::max(timeout, std::chrono::milliseconds(0));
    for (;;) {
        const auto n = queued_input(as_handle(handle_));
        if (!n) fail(::GetLastError());
        if (*n > 0) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kStep, deadline - now));
    }
}

void SerialPort::discard_buffers() {
    if (!handle_) fail(ERROR_INVALID_HANDLE);
    if (!::PurgeComm(as_handle(handle_), PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT)) {
        fail(::GetLastError());
    }
}

// For a COM port, flushing is waiting until the output queue has gone out;
// the write time-outs bound it as they bound the write.
bool SerialPort::drain(Clock::time_point deadline) {
    if (!handle_ || stalled_) return false;
    // FlushFileBuffers waits for the driver without any limit, and a lost
    // adapter's driver may never answer: the output queue is watched instead,
    // up to the write's deadline.
    for (;;) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(as_handle(handle_), &errors, &status)) return false;
        if (status.cbOutQue == 0) return true;
        if (Clock::now() >= deadline) return false;
        ::Sleep(1);
    }
}

}  // namespace ttr
