// A serial port taken for exclusive use: termios on POSIX (serial_port.cpp),
// the Win32 communications API on Windows (serial_port_win.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "line_settings.h"
#include "modbus/modbus.h"
#include "transport.h"

namespace ttr {

// Opens `path` only to ask its driver for low latency, as open() does, and
// closes it again. True when the driver agreed, false when it refused (a
// pseudo-terminal, a board UART); LinkError when the port cannot be opened
// or is in use.
bool probe_low_latency(const std::string& path);

class SerialPort final : public Transport {
public:
    SerialPort() = default;
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Raw 8-bit mode with the given settings, no flow control, exclusive use
    // (ioctl TIOCEXCL and flock), and low latency where the driver allows it.
    // A port already open here is closed first.
    void open(const std::string& path, const LineSettings& settings) override;  // throws LinkError
    // The same for reading only (a listener on a bus that another master
    // drives): write_all() throws, and on POSIX the system itself refuses
    // any write on the descriptor.
    void open_read_only(const std::string& path, const LineSettings& settings);  // throws LinkError
    void close() override;
    bool is_open() const override;
    void write_all(const Bytes& bytes, Clock::time_point deadline) override;
    // Bounded by write_bound() from now.
    void write_all(const Bytes& bytes);
    std::size_t bytes_waiting() override;
    Bytes read_exact(std::size_t n) override;
    bool wait_readable(std::chrono::milliseconds timeout) override;
    void discard_buffers() override;
    bool drain(Clock::time_point deadline) override;
    std::string describe() const override { return path_; }
    const std::string& path() const { return path_; }
    const LineSettings& settings() const override { return settings_; }
    // Whether the driver hands received bytes over at once. A USB adapter
    // otherwise holds them up to its latency timer (16 ms on FTDI chips).
    bool low_latency() const { return low_latency_; }
    bool read_only() const { return read_only_; }

private:
    [[noreturn]] void stall(Clock::time_point since);  // marks the line lost and throws
    void open_as(const std::string& path, const LineSettings& settings, bool read_only);
    // A speed this platform's port cannot be set to.
    [[noreturn]] static void refuse_baud(const std::string& path, int baudrate);  // throws LinkError

#ifdef _WIN32
    void* handle_ = nullptr;  // HANDLE; null when closed
#else
    int fd_ = -1;
#endif
    bool low_latency_ = false;
    bool stalled_ = false;  // a write or drain missed its deadline: the line is lost
    bool read_only_ = false;
    std::string path_;
    LineSettings settings_;
};

}  // namespace ttr
