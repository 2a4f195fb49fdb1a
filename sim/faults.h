// Faults that the device simulator plays on demand, and the rules that say
// which requests get them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "modbus/modbus.h"

namespace ttr::sim {

// Silence, Exception, HangUp and Babble stand for a request the device never carried
// out (a write changes nothing). The others spoil the reply to a request it
// did carry out. A request is timed from its end: Late replaces the response
// delay.
namespace fault {
struct Silence {};                                   // no reply at all
struct Late { std::chrono::milliseconds delay; };    // reply this long after the request
struct Cut { std::size_t keep; };                    // only the first `keep` bytes
struct Split {                                       // two chunks with a pause between
    std::size_t first = 3;
    std::chrono::milliseconds gap{50};
};
struct BadCrc {};                                    // last CRC byte inverted
struct WrongAddress { std::optional<int> address; };  // none: the device's address + 1
struct Exception { int code; };                      // exception reply with this code
struct Garbage { Bytes bytes{0xFF, 0x00, 0xA5}; };   // noise ahead of the reply
struct Echo {};                                      // the request, then the reply
struct HangUp {};                                    // close the simulator's side
struct Twice {};                                     // the reply, then the same reply again
struct ByteCount { int count; };                     // a read reply claims this byte count
struct Value { int value; };                         // the reply carries this value instead
// No reply; from then on a byte of noise every `every` (a device stuck in a
// loop, a second master, an unterminated pair) until stop_babbling() or
// clear_faults(), or for `lasting` when given.
struct Babble {
    std::chrono::milliseconds every{100};
    std::optional<std::chrono::milliseconds> lasting{};
};
}  // namespace fault

using Fault = std::variant<fault::Silence, fault::Late, fault::Cut, fault::Split, fault::BadCrc,
                           fault::WrongAddress, fault::Exception, fault::Garbage, fault::Echo,
                           fault::HangUp, fault::Twice, fault::ByteCount, fault::Value, fault::Babble>;

// Which requests a fault hits. Only requests the device would answer count:
// its address, a good CRC, its baud rate and stop bits.
struct FaultRule {
    Fault fault;
    std::optional<int> function{};  // only requests with this function code
    std::optional<int> reg{};       // only requests for this (first) register
    int after = 0;                  // matching requests let through untouched first
    int times = -1;                 // matching requests hit after those; -1: every one
    std::optional<int> address{};   // only requests to this module (several on a bus)
};

// The text form of the --fault option, for example "late:600,reg=8,times=1":
//   silence | late:MS | cut:N | split[:N[:MS]] | bad-crc | wrong-address[:A]
//   | exception:CODE | garbage[:HEX] | echo | hangup[:N] | twice
//   | byte-count:N | value:V | babble[:MS[:FOR]]
// followed by optional ",fn=F", ",reg=R", ",after=N", ",times=N", ",addr=A".
// "hangup:N" is short for "hangup,after=N". Throws std::invalid_argument.
FaultRule parse_fault_rule(std::string_view text);

// The lines of the --help text that describe the syntax above.
std::string fault_rule_help();

}  // namespace ttr::sim
