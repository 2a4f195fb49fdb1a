/*
 * Converts RTU frames to Modbus TCP frames and back, and passes them through untouched for links
 * without the MBAP header. Wrapping numbers each request, and that number later separates its own
 * answer from late ones at the head of the received bytes. Both the completeness test and
 * unwrapping skip those late frames first, so they agree on where the answer starts.
 */
#include "link/frame_codec.h"

namespace ttr {

namespace {

// Big-endian, as Modbus sends its words: 0x01 0x02 reads as 0x0102. The caller must make sure that
// `at + 1` is within the buffer.
std::uint16_t word(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }

void put_word(Bytes& b, std::uint16_t value) {
    b.push_back(static_cast<std::uint8_t>(value >> 8));
    b.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

}  // namespace

Bytes mbap_wrap(const Bytes& rtu, std::uint16_t transaction) {
    // Address and PDU: everything but the CRC.
    const std::size_t unit_and_pdu = rtu.size() >= 2 ? rtu.size() - 2 : rtu.size();
    Bytes wire;
    wire.reserve(6 + unit_and_pdu);
    put_word(wire, transaction);
    put_word(wire, 0);
    // The length field counts the unit id and PDU but not the six bytes before them: an 8-byte RTU
    // request loses its CRC, carries 6 here and goes out as 12 bytes.
    put_word(wire, static_cast<std::uint16_t>(unit_and_pdu));
    wire.insert(wire.end(), rtu.begin(), rtu.begin() + static_cast<std::ptrdiff_t>(unit_and_pdu));
    return wire;
}

std::optional<std::size_t> mbap_frame_length(const Bytes& wire) {
    if (wire.size() < 6) return std::nullopt;
    return 6 + static_cast<std::size_t>(word(wire, 4));
}

std::size_t mbap_stale_length(const Bytes& wire_request, const Bytes& wire_reply) {
    if (wire_request.size() < 2) return 0;
    std::size_t at = 0;
    // The subtraction cannot wrap, since `at` only moves past frames that are wholly present; each
    // step is at least 6 bytes, so the loop ends.
    while (wire_reply.size() - at >= 6) {
        const std::size_t length = 6 + static_cast<std::size_t>(word(wire_reply, at + 4));
        // Not yet whole, or this request's own: the answer starts here.
        if (wire_reply.size() - at < length || word(wire_reply, at) == word(wire_request, 0)) break;
        at += length;
    }
    return at;
}

std::vector<Bytes> mbap_frames(const Bytes& wire) {
    std::vector<Bytes> frames;
    std::size_t at = 0;
    while (wire.size() - at >= 6) {
        const std::size_t length = 6 + static_cast<std::size_t>(word(wire, at + 4));
        if (wire.size() - at < length) break;
        const auto begin = wire.begin() + static_cast<std::ptrdiff_t>(at);
        frames.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(length));
        at += length;
    }
    return frames;
}

std::uint16_t mbap_transaction(const Bytes& wire) { return wire.size() < 2 ? 0 : word(wire, 0); }

std::optional<Bytes> mbap_unwrap(const Bytes& request, const Bytes& reply) {
    if (request.size() < kMbapHeaderLength || reply.size() < kMbapHeaderLength + 1) return std::nullopt;
    if (word(reply, 0) != word(request, 0) || word(reply, 2) != 0) return std::nullopt;
    const std::size_t length = *mbap_frame_length(reply);
    // At least a unit id and a function code must follow the length field. Bytes beyond the stated
    // length are tolerated and left out of the result.
    if (length < kMbapHeaderLength + 1 || length > reply.size()) return std::nullopt;
    // Starts at the unit id, which takes the place of the RTU address.
    Bytes rtu(reply.begin() + 6, reply.begin() + static_cast<std::ptrdiff_t>(length));
    append_crc(rtu);
    return rtu;
}

Bytes FrameCodec::wrap(const Bytes& rtu) {
    if (!mbap()) return rtu;
    // Incremented before use, so the first request carries 1; after 65535 the 16-bit counter goes
    // round to 0.
    return mbap_wrap(rtu, ++transaction_);
}

// Does not look at the scheme, so it is meaningful only for MBAP links.
bool FrameCodec::complete(const Bytes& wire_request, const Bytes& reply) {
    const std::size_t stale = mbap_stale_length(wire_request, reply);
    const Bytes own(reply.begin() + static_cast<std::ptrdiff_t>(stale), reply.end());
    const auto length = mbap_frame_length(own);
    return length && own.size() >= *length;
}

std::size_t FrameCodec::stale_length(const Bytes& wire_request, const Bytes& wire_reply) const {
    return mbap() ? mbap_stale_length(wire_request, wire_reply) : 0;
}

Bytes FrameCodec::unwrap(const Bytes& wire_request, const Bytes& wire_reply) const {
    if (!mbap() || wire_reply.empty()) return wire_reply;
    const std::size_t stale = mbap_stale_length(wire_request, wire_reply);
    // Only late answers have come, with nothing yet for this request.
    if (stale == wire_reply.size()) return {};
    const Bytes own(wire_reply.begin() + static_cast<std::ptrdiff_t>(stale), wire_reply.end());
    return mbap_unwrap(wire_request, own).value_or(Bytes{});
}

}  // namespace ttr
