/*
 * Splits one input into a transaction id, a request and a gateway's bytes, and returns the first
 * broken rule as text. The checks lean on one another: first the wrapped request, then the whole
 * frames at the head of the reply, then the late ones among them, whose count picks the frame that
 * the unwrapped reply is held against.
 */
#include "codec_contract.h"

#include <algorithm>

#include "link/frame_codec.h"

namespace ttr::fuzz {

namespace {

std::uint16_t word(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }

bool starts_with(const Bytes& whole, std::size_t at, const Bytes& part) {
    return whole.size() - std::min(at, whole.size()) >= part.size() &&
           std::equal(part.begin(), part.end(), whole.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

std::string codec_breach(const std::uint8_t* data, std::size_t size) {
    const std::size_t head = std::min<std::size_t>(size, 2);
    const std::uint16_t transaction = head == 2 ? static_cast<std::uint16_t>(data[0] << 8 | data[1]) : 0;
    const std::size_t request_end = std::min<std::size_t>(size, 10);
    Bytes rtu(data + head, data + request_end);
    // The last two bytes give way to the CRC, so 8 input bytes become 6 and their CRC.
    if (rtu.size() >= 2) {
        rtu.resize(rtu.size() - 2);
        append_crc(rtu);
    }
    const Bytes reply(data + request_end, data + size);

    // The request as it goes out.
    const Bytes wire = mbap_wrap(rtu, transaction);
    if (wire.size() < 6 || word(wire, 0) != transaction || word(wire, 2) != 0) return "request header wrong";
    if (mbap_frame_length(wire) != wire.size()) return "request length field disagrees with its size";
    if (rtu.size() >= 4) {
        // Its own echo, taken as a reply, gives the RTU frame back.
        const auto back = mbap_unwrap(wire, wire);
        if (!back || *back != rtu) return "request does not come back from its own frame";
    }

    // The whole frames at the head of what came: one after the other, each
    // as long as its length field says.
    std::size_t at = 0;
    const auto frames = mbap_frames(reply);
    for (const Bytes& frame : frames) {
        if (frame.size() < 6 || mbap_frame_length(frame) != frame.size()) return "a frame not as long as it says";
        if (!starts_with(reply, at, frame)) return "a frame that is not what came";
        at += frame.size();
    }
    // Each frame was matched inside the reply, so `at` cannot pass its end and the subtraction
    // cannot wrap. With a length field of 5, 11 bytes left are a breach and 10 are not.
    if (reply.size() - at >= 6 && reply.size() - at >= 6 + static_cast<std::size_t>(word(reply, at + 4))) {
        return "a whole frame left out";
    }

    // Late answers: whole frames of other transactions, at the head.
    const std::size_t stale = mbap_stale_length(wire, reply);
    std::size_t sum = 0;
    std::size_t late_frames = 0;
    // Frames of 9 and 12 bytes with 21 stale leave late_frames at 2, the index of the first frame
    // that is not late; 15 stale overshoots to 21 and fails below.
    while (sum < stale && late_frames < frames.size()) {
        if (mbap_transaction(frames[late_frames]) == transaction) return "this request's own answer taken for late";
        sum += frames[late_frames++].size();
    }
    if (sum != stale) return "late answers that are not whole frames";

    FrameCodec codec(PortKind::ModbusTcp);
    const bool complete = FrameCodec::complete(wire, reply);
    const Bytes own(reply.begin() + static_cast<std::ptrdiff_t>(stale), reply.end());
    if (complete && !(late_frames < frames.size() && mbap_transaction(frames[late_frames]) == transaction)) {
        return "complete without this request's frame";
    }
    const Bytes unwrapped = codec.unwrap(wire, reply);
    if (unwrapped.empty()) return "";
    // Handed on: this request's frame, protocol 0, whole, in RTU form.
    if (!complete) return "a reply handed on before it was whole";
    // The index is valid: a complete reply has passed the test above that late_frames is below the
    // frame count.
    const Bytes& frame = frames[late_frames];
    if (word(frame, 2) != 0) return "a reply of another protocol handed on";
    // Six header bytes go and two of CRC come, so an 11-byte frame gives 7; std::equal below
    // relies on this size.
    if (unwrapped.size() != frame.size() - 6 + 2) return "the RTU form not as long as the frame";
    if (!std::equal(frame.begin() + 6, frame.end(), unwrapped.begin())) return "the RTU form not the frame's bytes";
    if (!passes_crc_test(unwrapped)) return "the RTU form without its CRC";
    return "";
}

}  // namespace ttr::fuzz
