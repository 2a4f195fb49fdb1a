// Holds the listening decoder (device/monitor_frames.h) to what it promises,
// for one input of the monitor fuzz target or of its corpus replay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/monitor_frames.h"

namespace ttr::fuzz {

// A stream an input stands for: pieces of bytes, each with its arrival
// time (empty bytes: nothing came until then). Each piece begins with a
// header byte: bits 0-4 its length, bit 5 a right CRC appended to it (so
// that the fuzzer reaches whole frames), bits 6-7 the pause before it:
// none, 1 ms, a silence (150 ms), past the reply time-out (600 ms).
struct Piece {
    Bytes bytes;
    device::monitor::Micros at = 0;
};
std::vector<Piece> stream_from(const std::uint8_t* data, std::size_t size);

// Hands `stream` to `decoder` as it stands (with `bytewise`, a byte at a
// time at the same times), calling `after_piece` after each piece, then
// finishes it.
void replay(device::monitor::Decoder& decoder, const std::vector<Piece>& stream, bool bytewise = false,
            const std::function<void()>& after_piece = {});

// Empty when the decoder keeps its promises on `stream`, else what broke:
// every transaction is what its outcome says (an answer passes the reply
// check of its request, a damaged reply does not, ...); the buffer stays
// bounded; and handing the same bytes over a byte at a time at the same
// times gives the same transactions.
std::string monitor_breach(const std::vector<Piece>& stream);

}  // namespace ttr::fuzz
