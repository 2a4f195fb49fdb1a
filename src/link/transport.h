// The byte transport under the link: it moves bytes to and from one device
// line and knows nothing of Modbus. Two kinds, chosen by the port name in
// make_transport(), with nothing above the link changed: the serial port
// (serial_port.h, termios on POSIX, the Win32 communications API on Windows)
// and a TCP socket to a gateway (tcp_transport.h: Modbus TCP, or RTU frames
// through a transparent serial server).
//
// The framing of a request and its reply is not the transport's: the link
// builds, checks and logs frames. For Modbus TCP, the MBAP header (transaction
// id, unit id, length) takes the place of the address byte and the CRC; the
// link wraps and checks it (frame_codec.h), so that the hex log shows the
// frame as it went on the wire, while the transport itself only moves bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "line_settings.h"
#include "modbus/modbus.h"
#include "port_error.h"

namespace ttr {

class Transport {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~Transport() = default;

    // Takes the line for exclusive use; one already open here is closed
    // first. Throws LinkError. A transport with no line settings of its own
    // (a gateway) keeps them only for the waits they imply.
    virtual void open(const std::string& path, const LineSettings& settings) = 0;
    virtual void close() = 0;  // closing twice does nothing
    // False after close, once the other side hung up, or once a write or
    // drain missed its deadline (the line is then treated as lost).
    virtual bool is_open() const = 0;
    // The other side closed a connection that opening the same path again
    // can take up (a gateway that drops idle sockets); never for a serial
    // port. The link then still reads as open and reconnects before its
    // next exchange.
    virtual bool dropped_by_peer() const { return false; }
    // Writes every byte or throws LinkError; past `deadline` the line is
    // lost (PortCause::Stalled).
    virtual void write_all(const Bytes& bytes, Clock::time_point deadline) = 0;
    virtual std::size_t bytes_waiting() = 0;          // throws LinkError
    virtual Bytes read_exact(std::size_t n) = 0;      // throws LinkError
    // True once received bytes are waiting, false when the time-out passes
    // first; throws LinkError when the line has hung up.
    virtual bool wait_readable(std::chrono::milliseconds timeout) = 0;
    // Drops what was received and not read, and what is still to be sent.
    virtual void discard_buffers() = 0;  // throws LinkError
    // Waits until what was written has left; false when the transport cannot
    // say (the caller then takes the end of the write). Past `deadline` the
    // line is lost and LinkError is thrown.
    virtual bool drain(Clock::time_point deadline) = 0;
    // The port as the log names it: its path, and what it is where that helps.
    virtual std::string describe() const = 0;
    virtual const LineSettings& settings() const = 0;
};

// The kinds of port a name can ask for. A gateway ("tcp://HOST[:PORT]",
// Modbus TCP; "rtuovertcp://HOST:PORT", RTU frames through a transparent
// serial server) has its own line settings on its serial side: speed,
// parity and stop bits do not apply to it, and a search sweeps only
// addresses.
enum class PortKind { Serial, ModbusTcp, RtuOverTcp };

// What a kind of port is, as data: the link, the frame codec, the search,
// the census, the command line and the settings panel ask this, never the
// kind itself.
struct PortScheme {
    PortKind kind;
    std::string_view prefix;  // how its names begin, in lower case; empty for a serial port
    // An MBAP header takes the place of the address byte and the CRC.
    bool mbap = false;
    // Speed, parity and stop bits are this port's own: set on opening and
    // swept by the search. A gateway keeps those of its serial side.
    bool own_line_settings = true;
    // The name must give a TCP port; without one it is default_tcp_port.
    bool tcp_port_required = false;
    int default_tcp_port = 0;
    std::string_view usage;  // what a name of this kind must look like
    // How much longer than the time on the line a reply may take through
    // this port (a gateway's own latency), in seconds.
    double extra_reply_margin_s = 0;
    // A gateway that answers for a unit that does not (an exception, after
    // its own time-out): an absent unit costs that time-out, and a late
    // answer names its transaction.
    bool answers_for_absent_unit = false;
    // In the window's fixed regime a broadcast is waited out like any other
    // request, as a serial line always was.
    bool waits_out_broadcasts = true;
};
// The scheme that a port name asks for (a serial port unless the name
// begins with a gateway's prefix, in any case).
const PortScheme& port_scheme(const std::string& path);
const PortScheme& port_scheme(PortKind kind);
const PortScheme& serial_port_scheme();
inline PortKind port_kind(const std::string& path) { return port_scheme(path).kind; }
inline bool is_gateway_port(const std::string& path) { return !port_scheme(path).own_line_settings; }

// A new, closed transport of the kind the port name asks for.
std::unique_ptr<Transport> make_transport(const std::string& path);
// What makes a link's transports: make_transport(), or a test's own.
using TransportFactory = std::function<std::unique_ptr<Transport>(const std::string& path)>;

// How long `bytes` may take to leave at the line's speed before the line is
// given up: 12 bit times a byte (start, 8 data, parity, 2 stop bits; any
// setting has at most that) and a margin of kWriteMargin for the driver and
// a loaded machine. A frame of 8 bytes at 9600 baud: 10 ms + 1 s.
inline constexpr std::chrono::milliseconds kWriteMargin{1000};
Transport::Clock::duration write_bound(std::size_t bytes, const LineSettings& settings);

}  // namespace ttr
