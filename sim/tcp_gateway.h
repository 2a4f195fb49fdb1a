// An Ethernet gateway in front of the simulated module, for tests and demos
// of the tool's gateway ports: it listens on a TCP port and speaks to the
// simulator's pseudo-terminal as a master would, so every fault of the
// simulator reaches the TCP side as it would through a real gateway.
//
// - Modbus TCP ("tcp://"): each MBAP request becomes an RTU frame on the
//   line; a reply with a good CRC goes back with the request's transaction id,
//   in the chunks it came in on the line (a split reply is split on TCP too);
//   silence, or a reply the gateway cannot read, gets exception 0x0B, as a
//   gateway's "target device failed to respond". A unit id 0 (broadcast)
//   gets no reply.
// - RTU over TCP ("rtuovertcp://"): a transparent serial server, bytes
//   passed both ways as they come.
//
// One client at a time; the next connection is taken when it ends. When the
// simulator hangs up, the gateway closes the client and stops listening.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "link/line_settings.h"
#include "link/transport.h"

namespace ttr::sim {

struct GatewayOptions {
    PortKind kind = PortKind::ModbusTcp;
    std::string host = "127.0.0.1";
    int port = 0;  // 0: a free port, see TcpGateway::url()
    // A connection with no request for this long is closed, as many gateways
    // do with idle sockets; zero: never.
    std::chrono::milliseconds idle_close{0};
    // How long the gateway waits for the module's reply on the line.
    std::chrono::milliseconds reply_timeout{500};
    // Whether silence gets exception 0x0B; false: no answer at all, as some
    // gateways do.
    bool answer_silence = true;
};

class TcpGateway {
public:
    // Listens at once; throws std::system_error. `serial_path` is the
    // simulator's port, opened with `line`.
    TcpGateway(std::string serial_path, const LineSettings& line, GatewayOptions options);
    ~TcpGateway();
    TcpGateway(const TcpGateway&) = delete;
    TcpGateway& operator=(const TcpGateway&) = delete;

    // "tcp://127.0.0.1:40123": the port name a master opens.
    std::string url() const;
    int port() const;
    // Connections taken, and connections the gateway closed (idle or hung up).
    std::size_t accepted() const;
    std::size_t closed() const;
    // Waits until closed() reaches `count`.
    bool wait_closed(std::size_t count, std::chrono::milliseconds timeout) const;
    void stop();  // idempotent

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ttr::sim
