// Two modules at one address both answer a request: their drivers talk on
// the line at once, and what the master's receiver makes of it is neither
// reply. Modelled bit by bit: each reply is the characters a UART sends
// (start bit, 8 data bits, parity, stop bits), the later module a little
// after the first (their response delays differ by kCollisionSkew); the
// line, idle high, reads low wherever a driver sends a 0; the receiver
// frames characters from the first low bit, as a UART does, and hands a
// character whose stop bit reads low (a framing error) over as 0x00, as a
// POSIX terminal does without IGNPAR.
#pragma once

#include <chrono>
#include <vector>

#include "modbus/modbus.h"
#include "slave.h"

namespace ttr::sim {

// How much later each further module at the address starts its reply.
inline constexpr std::chrono::microseconds kCollisionSkew{310};

// What the master receives when `replies` go out together at `line`, the
// first one first. One reply comes through as it is.
Bytes collide(const std::vector<Bytes>& replies, const DeviceSettings& line);

}  // namespace ttr::sim
