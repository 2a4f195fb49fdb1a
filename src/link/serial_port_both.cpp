// What the POSIX and the Win32 port do alike.
#include <chrono>
#include <string>

#include "link/port_error.h"
#include "link/serial_port.h"

namespace ttr {

SerialPort::~SerialPort() { close(); }

void SerialPort::open(const std::string& path, const LineSettings& settings) { open_as(path, settings, false); }

void SerialPort::open_read_only(const std::string& path, const LineSettings& settings) {
    open_as(path, settings, true);
}

void SerialPort::refuse_baud(const std::string& path, int baudrate) {
    throw LinkError(path + ": скорость " + std::to_string(baudrate) + " бод не поддерживается");
}

// Sets stalled_ before throwing because close() reads it: what is still queued is then thrown away
// instead of holding the close. Until close() clears the flag, is_open() is false and write_all()
// refuses.
void SerialPort::stall(Clock::time_point since) {
    stalled_ = true;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
    throw LinkError(cause_text(PortCause::Stalled) + ": данные не ушли в линию за " + std::to_string(ms) + " мс",
                    PortCause::Stalled);
}

// The bound comes from settings_, so it follows the speed of the last successful open.
void SerialPort::write_all(const Bytes& bytes) { write_all(bytes, Clock::now() + write_bound(bytes.size(), settings_)); }

}  // namespace ttr
