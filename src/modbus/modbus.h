// Modbus RTU framing for the relay module: request frames, CRC-16, reply
// checks and the decoders that turn a reply into a register value.
// Pure: no I/O, no widgets.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ttr {

using Bytes = std::vector<std::uint8_t>;

// A frame that cannot be built (address or function outside one byte).
class FrameError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// CRC-16/MODBUS: init 0xFFFF, reflected polynomial 0xA001, no final XOR.
std::uint16_t calculate_crc16(const std::uint8_t* data, std::size_t size);
std::uint16_t calculate_crc16(const Bytes& data);
// Appends the CRC of everything in `frame`, low byte first.
void append_crc(Bytes& frame);

// The 8-byte request: address, function, register (big-endian), count or
// value (big-endian), CRC low byte first. Register and count are cut to their
// low 16 bits in two's complement; address and function must fit one byte,
// otherwise FrameError.
Bytes create_modbus_command(long long address, long long function, long long register_number,
                            long long count);

// Upper-case hex, two digits a byte, no separators: "010400080001B008".
std::string to_hex(const Bytes& bytes);

// No RTU frame is longer than 256 bytes; its Modbus TCP form (the CRC
// dropped, the 6-byte MBAP header added) no longer than 260.
inline constexpr std::size_t kMaxRtuFrame = 256;
inline constexpr std::size_t kMaxMbapFrame = 260;
// For a log line: the hex of at most kMaxMbapFrame bytes of `bytes`, and how
// many more came (those past the shown ones and `more` not kept at all):
// "0103… (ещё байт: 1234)". A frame always shows whole.
std::string hex_excerpt(const Bytes& bytes, std::size_t more = 0);

// The three reply tests, each meant to be applied after the one before.
bool passes_length_test(const Bytes& reply);              // at least 5 bytes
bool passes_function_test(const Bytes& reply, int function);  // byte 1 == function
bool passes_crc_test(const Bytes& reply);                  // trailing CRC, low byte first

// Register value from bytes 3 and 4, no value when the reply is shorter than
// 5 bytes. These extract only; whether the reply is the device's answer is
// the job of check_reply().
std::optional<int> parse_parity_response(const Bytes& reply);
std::optional<int> parse_stop_bits_response(const Bytes& reply);
std::optional<int> parse_single_register_response(const Bytes& reply);
std::optional<int> parse_temperature_response(const Bytes& reply);             // signed
std::optional<int> parse_protection_temperature_response(const Bytes& reply);  // signed
std::optional<double> parse_voltage_response(const Bytes& reply);  // volts, two decimals
std::optional<int> parse_channel_status_response(const Bytes& reply);

int register_value_unsigned(std::uint8_t hi, std::uint8_t lo);
int register_value_signed(std::uint8_t hi, std::uint8_t lo);

// Millivolts -> volts rounded to two decimals the way a correctly rounding
// conversion of the double quotient does (2675 -> 2.67, 12345 -> 12.35).
double millivolts_to_volts(int millivolts);
// "12.0", "3.3", "12.35", "0.0": two decimals with a final 0 dropped.
std::string format_voltage(double volts);

// The full check of a reply against the request it answers.
enum class ReplyKind {
    Value,          // read reply: address, function, byte count 2 x count, CRC all right
    WriteEcho,      // write reply equal to the request
    Exception,      // address, function | 0x80, code, good CRC
    Empty,
    TooShort,       // fewer than 5 bytes
    Incomplete,     // the start of a proper reply, cut short
    WrongAddress,
    WrongFunction,
    WrongByteCount,
    WrongLength,
    BadCrc,
    EchoMismatch,
    // A run that holds a proper reply (value, echo or exception) with more
    // around it. Refused all the same: the bytes cannot tell which request
    // the reply belongs to.
    ExtraBefore,      // stale bytes or noise, then the reply
    ExtraAfter,       // the reply, then more bytes
    ExtraAround,      // bytes on both sides of the reply
    EchoBeforeReply,  // the adapter's local echo of the request, then the reply
    TwoReplies,       // two proper replies back to back
    EchoOnly,         // nothing but the local echo of a read request
};

struct ReplyCheck {
    ReplyKind kind = ReplyKind::Empty;
    int value = 0;           // unsigned value of the (first) register for Value / WriteEcho
    std::vector<int> registers;  // every register of a Value reply, in order
    int exception_code = 0;  // for Exception
    bool ok() const { return kind == ReplyKind::Value || kind == ReplyKind::WriteEcho; }
    // Short Russian reason for log lines, e.g.
    // "исключение Modbus 02 (недопустимый адрес данных)".
    std::string text() const;
};

// Largest register count a read may ask for: 125 registers fill a frame.
inline constexpr int kMaxReadCount = 125;

// Length of the proper data reply or echo to `request`: 5 + 2 x count for a
// read (3, 4), 8 for a write (6); none for a frame we never send. An
// exception reply is 5 bytes whatever the request.
std::optional<std::size_t> expected_reply_length(const Bytes& request);

// `request` is the frame that `reply` answers. Reads (any function but 6)
// expect 5 + 2 x count bytes with byte count 2 x count, count taken from the
// request and valid from 1 to kMaxReadCount (no data reply is right for any
// other count); writes (6) the echo of the request; both may instead get a
// 5-byte exception reply.
//
// Contract, for any bytes in `request` and `reply` (fuzz/ holds it to this):
// - it never throws and reads nothing outside the two vectors;
// - ok() only when `reply` is exactly one frame that answers `request`: the
//   request's address, its function, a good CRC, and for a read the byte
//   count and length above, for a write the request itself. Only then are
//   `value` (and for a read `registers`, one per register asked) set; on any
//   other result `value` is 0 and `registers` empty, whatever the run holds;
// - every result that is not ok() has a short reason text of its own, never
//   a success text.
// The decoders never throw and give no value for fewer than 5 bytes; on a
// reply that check_reply() passed they give the value it reports.
ReplyCheck check_reply(const Bytes& request, const Bytes& reply);

// Standard name of a Modbus exception code, e.g. 2 -> "недопустимый адрес данных".
std::string exception_name(int code);

}  // namespace ttr
