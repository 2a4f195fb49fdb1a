// A TCP socket to an Ethernet gateway in front of an RS-485 bus: Modbus TCP
// ("tcp://HOST[:PORT]") or RTU frames through a transparent serial server
// ("rtuovertcp://HOST:PORT"). It only moves bytes: the MBAP wrapping is the
// link's (frame_codec.h). BSD sockets on POSIX, Winsock on Windows.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "transport.h"

namespace ttr {

// Modbus TCP's registered port, taken when "tcp://HOST" names none.
inline constexpr int kModbusTcpPort = 502;
// A gateway that has not taken the connection by then is not there.
inline constexpr std::chrono::seconds kConnectTimeout{3};

struct GatewayAddress {
    const PortScheme* scheme = nullptr;
    std::string host;  // a name or an address; IPv6 without its brackets
    int port = kModbusTcpPort;
};
// "tcp://HOST[:PORT]", "rtuovertcp://HOST:PORT", HOST "[::1]" for IPv6.
// No value for a serial name or a malformed one (see gateway_name_error()).
std::optional<GatewayAddress> parse_gateway(const std::string& path);
// Why a gateway name is malformed, in Russian; empty when it is fine.
std::string gateway_name_error(const std::string& path);

class TcpTransport final : public Transport {
public:
    TcpTransport() = default;
    ~TcpTransport() override;
    TcpTransport(const TcpTransport&) = delete;
    TcpTransport& operator=(const TcpTransport&) = delete;

    // Connects within kConnectTimeout; LinkError with the Russian cause
    // (refused, no route, time-out, name not found) otherwise.
    void open(const std::string& path, const LineSettings& settings) override;
    void close() override;
    // False also once the gateway has closed its side. Closed between
    // exchanges, the connection is dropped_by_peer() and the link opens it
    // again; lost during one, it is closed for good.
    bool is_open() const override;
    bool dropped_by_peer() const override;
    void write_all(const Bytes& bytes, Clock::time_point deadline) override;
    std::size_t bytes_waiting() override;
    Bytes read_exact(std::size_t n) override;
    bool wait_readable(std::chrono::milliseconds timeout) override;
    void discard_buffers() override;
    bool drain(Clock::time_point) override { return false; }  // the socket cannot tell
    std::string describe() const override { return path_; }
    const LineSettings& settings() const override { return settings_; }

private:
    void check_peer() const;  // notes a closed connection in peer_closed_
    [[noreturn]] void lost(const std::string& what);

    using Socket = unsigned long long;  // SOCKET on Windows, an fd on POSIX
    static constexpr Socket kNone = ~0ULL;
    Socket socket_ = kNone;
    mutable bool peer_closed_ = false;
    std::string path_;
    LineSettings settings_;
};

}  // namespace ttr
