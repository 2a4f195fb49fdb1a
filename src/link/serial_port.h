// A serial port taken for exclusive use: termios on POSIX (serial_port.cpp),
// the Win32 communications API on Windows (serial_port_win.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "line_settings.h"
#include "modbus/modbus.h"

namespace ttr {

// Any failure of the port; what() carries the operating system's text.
class LinkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A short Russian cause for the common port failures (no such port, not a
// serial port, busy, no permission, unplugged, not open), followed by the
// system's own text in brackets; other errors as the system says them.
std::string describe_os_error(int error);

// Opens `path` only to ask its driver for low latency, as open() does, and
// closes it again. True when the driver agreed, false when it refused (a
// pseudo-terminal, a board UART); LinkError when the port cannot be opened
// or is in use.
bool probe_low_latency(const std::string& path);

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Raw 8-bit mode with the given settings, no flow control, exclusive use
    // (ioctl TIOCEXCL and flock), and low latency where the driver allows it.
    // A port already open here is closed first.
    void open(const std::string& path, const LineSettings& settings);  // throws LinkError
    void close();                        // closing twice does nothing
    bool is_open() const;                // false after close or once the other side hung up
    void write_all(const Bytes& bytes);  // throws LinkError
    std::size_t bytes_waiting();         // throws LinkError
    Bytes read_exact(std::size_t n);     // throws LinkError
    // True once received bytes are waiting, false when the time-out passes
    // first; throws LinkError when the line has hung up.
    bool wait_readable(std::chrono::milliseconds timeout);
    void discard_buffers();              // throws LinkError
    // Waits until what was written has left the port; false when the driver
    // cannot say (then the caller takes the end of the write instead).
    bool drain() noexcept;
    const std::string& path() const { return path_; }
    const LineSettings& settings() const { return settings_; }
    // Whether the driver hands received bytes over at once. A USB adapter
    // otherwise holds them up to its latency timer (16 ms on FTDI chips).
    bool low_latency() const { return low_latency_; }

private:
#ifdef _WIN32
    void* handle_ = nullptr;  // HANDLE; null when closed
#else
    int fd_ = -1;
#endif
    bool low_latency_ = false;
    std::string path_;
    LineSettings settings_;
};

}  // namespace ttr
