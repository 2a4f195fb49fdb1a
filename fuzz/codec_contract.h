// Holds the Modbus TCP frame codec (link/frame_codec.h) to its contract, for
// one input of the codec fuzz target or of the corpus replay: network input
// is hostile, and whatever a gateway sends, the codec neither reads past
// what came nor hands on a frame that its header does not vouch for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ttr::fuzz {

// Bytes 0-1 are the request's transaction id, the next 8 its RTU frame
// (fewer when the input is shorter; its CRC made right), the rest the bytes
// the gateway sent. Empty when the codec keeps its contract, else what broke.
std::string codec_breach(const std::uint8_t* data, std::size_t size);

}  // namespace ttr::fuzz
