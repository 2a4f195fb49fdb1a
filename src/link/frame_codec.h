// How the link's RTU request frames go on the wire and their replies come
// back. A serial port and a transparent serial server ("rtuovertcp://")
// carry the RTU frame as it is. Modbus TCP ("tcp://") carries the MBAP
// header (transaction id, protocol 0, length, unit id) and the PDU in place
// of the address byte and the CRC; the reply is checked against the header
// and handed back in RTU form, so that everything above the link (the reply
// check, the decoders) reads one kind of frame.
#pragma once

#include <cstdint>
#include <optional>

#include "modbus/modbus.h"
#include "transport.h"

namespace ttr {

inline constexpr std::size_t kMbapHeaderLength = 7;  // transaction, protocol, length (2 each), unit

// The MBAP frame of an RTU request (CRC dropped, address as unit id).
Bytes mbap_wrap(const Bytes& rtu, std::uint16_t transaction);
// The whole length of the MBAP frame that `wire` begins, once its length
// field is in.
std::optional<std::size_t> mbap_frame_length(const Bytes& wire);
// How many bytes at the head of `wire_reply` are whole frames that answer
// other transactions than `wire_request`: late answers to earlier requests
// (a gateway answers a silent unit only after its own time-out, which may
// be longer than the master's). A master drops them and waits on for its
// own answer; taken for it, each would shift every later answer by one.
std::size_t mbap_stale_length(const Bytes& wire_request, const Bytes& wire_reply);
// The RTU form (unit id as address, CRC added) of `reply`, a Modbus TCP reply
// to `request`. No value when its header does not answer the request: another
// transaction id, a protocol other than 0, or a length field that disagrees
// with the bytes that came. A wrong unit id, function or byte count passes
// here and is refused by check_reply(), as on a serial line.
std::optional<Bytes> mbap_unwrap(const Bytes& request, const Bytes& reply);

class FrameCodec {
public:
    FrameCodec() : FrameCodec(serial_port_scheme()) {}
    explicit FrameCodec(const PortScheme& scheme) : scheme_(&scheme) {}
    explicit FrameCodec(PortKind kind) : FrameCodec(port_scheme(kind)) {}
    const PortScheme& scheme() const { return *scheme_; }
    bool mbap() const { return scheme_->mbap; }

    // The request as it goes on the wire; each MBAP frame takes the next
    // transaction id.
    Bytes wrap(const Bytes& rtu);
    // Whether `reply` holds the whole MBAP frame that answers
    // `wire_request`, past any late answers to earlier requests (Modbus TCP
    // only).
    static bool complete(const Bytes& wire_request, const Bytes& reply);
    // The late answers to earlier requests at the head of `wire_reply`
    // (mbap_stale_length); none but for Modbus TCP.
    std::size_t stale_length(const Bytes& wire_request, const Bytes& wire_reply) const;
    // The reply in RTU form, past any late answers; empty when the MBAP
    // header refuses it.
    Bytes unwrap(const Bytes& wire_request, const Bytes& wire_reply) const;

private:
    const PortScheme* scheme_;
    std::uint16_t transaction_ = 0;
};

}  // namespace ttr
