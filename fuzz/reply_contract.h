// Holds check_reply() and the decoders to the contract written in
// modbus/modbus.h, for one input of the fuzz targets or of the corpus replay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "modbus/modbus.h"

namespace ttr::fuzz {

// The request and reply run an input stands for. Byte 0 steers the CRC
// fix-up, the next 8 bytes are the request (fewer when the input is
// shorter), the rest is the reply run.
struct Exchange {
    Bytes request;
    Bytes reply;
};

// With `fix_crc` the request gets its right CRC, and the reply is cut in two
// where byte 0 says (bit 7 set: not cut) and each piece of 3 bytes or more
// gets its right CRC, so that the fuzzer reaches what lies past the CRC test:
// proper replies, with noise, echoes or a second reply around them.
Exchange exchange_from(const std::uint8_t* data, std::size_t size, bool fix_crc);

// Empty when check_reply() keeps the contract on `exchange`, else what broke it.
std::string contract_breach(const Exchange& exchange);

// The same judgement of a given result, so that the judge can be tried on
// results check_reply() should never give.
std::string breach_in(const Exchange& exchange, const ReplyCheck& check);

}  // namespace ttr::fuzz
