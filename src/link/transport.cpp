/*
 * Maps a port name to the constant record describing its kind, and to a closed transport that can
 * open it. Lookups return references to static records, so callers may keep them. A name without a
 * gateway prefix counts as serial, even a malformed one. The write time limit is computed
 * separately, from line speed alone.
 */
#include "link/transport.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "link/serial_port.h"
#include "link/tcp_transport.h"

namespace ttr {

namespace {

// A gateway's own latency on top of the line's.
constexpr double kGatewayReplyMargin = 0.05;

// Values are positional and must follow the field order of PortScheme.
constexpr PortScheme kSerial{PortKind::Serial, "", false, true, false, 0, "", 0.0, false, true};
constexpr PortScheme kModbusTcp{PortKind::ModbusTcp, "tcp://",  true, false, false, kModbusTcpPort,
                                "нужно tcp://УЗЕЛ[:ПОРТ]",       kGatewayReplyMargin, true, false};
constexpr PortScheme kRtuOverTcp{PortKind::RtuOverTcp, "rtuovertcp://", false, false, true, 0,
                                 "нужно rtuovertcp://УЗЕЛ:ПОРТ", kGatewayReplyMargin, false, false};
constexpr const PortScheme* kSchemes[] = {&kSerial, &kModbusTcp, &kRtuOverTcp};

bool starts_with_folded(const std::string& path, std::string_view prefix) {
    if (path.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

const PortScheme& port_scheme(const std::string& path) {
    for (const PortScheme* scheme : kSchemes) {
        // An empty prefix would match every name, and serial comes first in the table.
        if (!scheme->prefix.empty() && starts_with_folded(path, scheme->prefix)) return *scheme;
    }
    return kSerial;
}

const PortScheme& serial_port_scheme() { return kSerial; }

const PortScheme& port_scheme(PortKind kind) {
    for (const PortScheme* scheme : kSchemes) {
        if (scheme->kind == kind) return *scheme;
    }
    return kSerial;
}

std::unique_ptr<Transport> make_transport(const std::string& path) {
    if (!port_scheme(path).prefix.empty()) return std::make_unique<TcpTransport>();
    return std::make_unique<SerialPort>();
}

Transport::Clock::duration write_bound(std::size_t bytes, const LineSettings& settings) {
    constexpr long long kBitsPerByte = 12;
    const long long baud = std::max(settings.baudrate, 1);
    // Rounds up to whole microseconds: 1 byte at 115200 baud gives 105, not 104.
    const auto on_line = std::chrono::microseconds((static_cast<long long>(bytes) * kBitsPerByte * 1'000'000 + baud - 1) / baud);
    return on_line + kWriteMargin;
}

}  // namespace ttr
