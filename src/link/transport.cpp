#include "link/transport.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "link/serial_port.h"
#include "link/tcp_transport.h"

namespace ttr {

PortKind port_kind(const std::string& path) {
    const auto starts = [&](std::string_view prefix) {
        if (path.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(path[i])) != prefix[i]) return false;
        return true;
    };
    if (starts("tcp://")) return PortKind::ModbusTcp;
    if (starts("rtuovertcp://")) return PortKind::RtuOverTcp;
    return PortKind::Serial;
}

std::unique_ptr<Transport> make_transport(const std::string& path) {
    if (is_gateway_port(path)) return std::make_unique<TcpTransport>();
    return std::make_unique<SerialPort>();
}

Transport::Clock::duration write_bound(std::size_t bytes, const LineSettings& settings) {
    constexpr long long kBitsPerByte = 12;
    const long long baud = std::max(settings.baudrate, 1);
    const auto on_line = std::chrono::microseconds((static_cast<long long>(bytes) * kBitsPerByte * 1'000'000 + baud - 1) / baud);
    return on_line + kWriteMargin;
}

}  // namespace ttr
