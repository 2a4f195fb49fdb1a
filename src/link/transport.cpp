#include "link/transport.h"

#include <algorithm>

#include "link/serial_port.h"

namespace ttr {

std::unique_ptr<Transport> make_transport(const std::string&) { return std::make_unique<SerialPort>(); }

Transport::Clock::duration write_bound(std::size_t bytes, const LineSettings& settings) {
    constexpr long long kBitsPerByte = 12;
    const long long baud = std::max(settings.baudrate, 1);
    const auto on_line = std::chrono::microseconds((static_cast<long long>(bytes) * kBitsPerByte * 1'000'000 + baud - 1) / baud);
    return on_line + kWriteMargin;
}

}  // namespace ttr
