/*
 * Builds request frames, computes the CRC that closes them, and supplies the tests and decoders
 * applied to a reply. A request passes through create_modbus_command, which range-checks the
 * one-byte fields, writes two words high byte first and has append_crc seal the result. The reply
 * decoders look at length alone, so a damaged frame still yields a number unless passes_crc_test
 * has been applied first. No state is kept between calls.
 */
#include "modbus/modbus.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace ttr {

// With size 0 the loop is skipped, `data` is not read, and the result is the initial 0xFFFF.
std::uint16_t calculate_crc16(const std::uint8_t* data, std::size_t size) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // The polynomial is reflected, so bits leave at the low end. A first byte of 0x01
            // turns 0xFFFF into 0xFFFE; its low bit is 0, so step one only shifts, to 0x7FFF, and
            // step two shifts and XORs, to 0x9FFE.
            crc = (crc & 1U) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001U)
                             : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

std::uint16_t calculate_crc16(const Bytes& data) { return calculate_crc16(data.data(), data.size()); }

void append_crc(Bytes& frame) {
    // Taken before the first push_back, since the CRC must not cover its own bytes. A second call
    // on the same frame would append a further CRC over the first.
    const std::uint16_t crc = calculate_crc16(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

namespace {

// Low 16 bits in two's complement, high byte first.
void put_word(Bytes& out, long long value) {
    // For example, -2 is written as FF FE, and 65537 loses its top bits and becomes 00 01.
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

}  // namespace

Bytes create_modbus_command(long long address, long long function, long long register_number,
                            long long count) {
    // Checked before the narrowing cast below, which would silently turn 256 into 0 and send the
    // request to another address.
    if (address < 0 || address > 255) {
        throw FrameError("адрес " + std::to_string(address) + " вне диапазона 0-255");
    }
    if (function < 0 || function > 255) {
        throw FrameError("код функции " + std::to_string(function) + " вне диапазона 0-255");
    }
    Bytes frame;
    // 1 + 1 + 2 + 2 + 2 bytes, so the pushes below cause no reallocation.
    frame.reserve(8);
    frame.push_back(static_cast<std::uint8_t>(address));
    frame.push_back(static_cast<std::uint8_t>(function));
    put_word(frame, register_number);
    put_word(frame, count);
    append_crc(frame);
    return frame;
}

std::string to_hex(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // High nibble first: 0xB0 gives index 11, 'B', then index 0, '0'.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

bool passes_length_test(const Bytes& reply) { return reply.size() >= 5; }

// An exception reply fails this test, because its function byte has the top bit set: a request
// with function 3 is refused with 0x83.
bool passes_function_test(const Bytes& reply, int function) {
    return reply.size() >= 2 && reply[1] == function;
}

bool passes_crc_test(const Bytes& reply) {
    // Below two bytes, n - 2 would wrap around to a huge unsigned length; with exactly two there
    // would be a CRC but nothing for it to cover.
    if (reply.size() < 3) return false;
    const std::size_t n = reply.size();
    // Low byte first, the reverse of the register words: a frame ending in B0 08 carries 0x08B0.
    const unsigned received = reply[n - 2] + 256U * reply[n - 1];
    return received == calculate_crc16(reply.data(), n - 2);
}

int register_value_unsigned(std::uint8_t hi, std::uint8_t lo) { return hi * 256 + lo; }

// Bytes 0xFF, 0xF6 make 65526, which the 16-bit casts turn into -10; 0x00, 0x19 stays 25.
int register_value_signed(std::uint8_t hi, std::uint8_t lo) {
    // Two's complement: the sign bit is the high byte's top bit.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(register_value_unsigned(hi, lo)));
}

namespace {

// In a read reply bytes 0 to 2 are address, function and byte count, so 3 and 4 hold the first
// register. Further registers in the reply are ignored.
std::optional<int> unsigned_value(const Bytes& reply) {
    if (!passes_length_test(reply)) return std::nullopt;
    return register_value_unsigned(reply[3], reply[4]);
}

std::optional<int> signed_value(const Bytes& reply) {
    if (!passes_length_test(reply)) return std::nullopt;
    return register_value_signed(reply[3], reply[4]);
}

}  // namespace

std::optional<int> parse_parity_response(const Bytes& reply) { return unsigned_value(reply); }
std::optional<int> parse_stop_bits_response(const Bytes& reply) { return unsigned_value(reply); }
std::optional<int> parse_single_register_response(const Bytes& reply) { return unsigned_value(reply); }
std::optional<int> parse_temperature_response(const Bytes& reply) { return signed_value(reply); }
std::optional<int> parse_protection_temperature_response(const Bytes& reply) {
    return signed_value(reply);
}
std::optional<int> parse_channel_status_response(const Bytes& reply) { return unsigned_value(reply); }

std::optional<double> parse_voltage_response(const Bytes& reply) {
    const auto value = unsigned_value(reply);
    if (!value) return std::nullopt;
    return millivolts_to_volts(*value);
}

double millivolts_to_volts(int millivolts) {
    // Rounding the exact binary value of the double decides 2.675 (really
    // 2.67499...) downwards. to_chars and from_chars ignore the process
    // locale, which under ru_RU would write and read a decimal comma.
    const double quotient = millivolts / 1000.0;
    // Ample room: the longest int quotient, -2147483.65, takes 11 characters.
    char buf[64];
    const auto printed = std::to_chars(buf, buf + sizeof buf, quotient, std::chars_format::fixed, 2);
    double volts = 0.0;
    // Reading the rounded text back gives the double nearest to the two-decimal number, so
    // format_voltage later prints the same digits.
    std::from_chars(buf, printed.ptr, volts);
    return volts;
}

std::string format_voltage(double volts) {
    char buf[64];
    const auto printed = std::to_chars(buf, buf + sizeof buf, volts, std::chars_format::fixed, 2);
    std::string text(buf, printed.ptr);
    // One zero at most is removed, so 12.00 keeps a decimal and becomes "12.0".
    if (text.size() >= 2 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
    return text;
}

// Codes without a case, such as 0x07 and 0x09, share the default text.
std::string exception_name(int code) {
    switch (code) {
    case 0x01: return "недопустимая функция";
    case 0x02: return "недопустимый адрес данных";
    case 0x03: return "недопустимое значение данных";
    case 0x04: return "отказ устройства";
    case 0x05: return "запрос принят, выполняется";
    case 0x06: return "устройство занято";
    case 0x08: return "ошибка четности памяти";
    case 0x0A: return "путь шлюза недоступен";
    case 0x0B: return "целевое устройство шлюза не ответило";
    default: return "неизвестный код";
    }
}

}  // namespace ttr
