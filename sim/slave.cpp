/*
 * Answers Modbus requests from two register tables, holding and input, which the constructor fills
 * from the device settings and the module's index. answer() picks the path by function code, and a
 * request that breaks a limit goes through fail(), which also updates the error registers. The
 * line settings exist twice, as holding registers and as `active_`: a write over the bus changes
 * the registers alone, and apply_settings() has to follow to bring `active_` in line. The address
 * and CRC of a request are expected to be checked before answer() is called.
 */
#include "slave.h"

#include <algorithm>

namespace ttr::sim {

namespace {

constexpr int kMaxReadCount = 125;  // the Modbus limit for one read reply
constexpr std::uint32_t kBarcode = 123456;
constexpr std::uint32_t kFirmwareTime = 1700000000;  // 2023-11-14, a build time

constexpr int kExceptionFunction = 1;
constexpr int kExceptionAddress = 2;
constexpr int kExceptionValue = 3;

// High byte first: 0x01 0x2C gives 1 * 256 + 44 = 300. The caller makes sure that `at + 1` lies
// inside the frame.
int word(const Bytes& frame, std::size_t at) { return frame[at] * 256 + frame[at + 1]; }

void append_word(Bytes& out, int value) {
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

int parity_code(Parity parity) {
    switch (parity) {
        case Parity::Even: return 1;
        case Parity::Odd: return 2;
        case Parity::None: break;
    }
    return 0;
}

// A false result becomes exception 3 in write_register(). The limits on the line registers also
// mean that apply_settings() finds usable values after a write over the bus.
bool value_allowed(int reg, int value) {
    switch (reg) {
        case hreg::MB_ADDR: return value >= 1 && value <= 255;
        case hreg::UART_BAUD: return is_supported_baud_code(value);
        case hreg::UART_PARITY: return value >= 0 && value <= 2;
        case hreg::UART_STOP_BITS: return value == 1 || value == 2;
        case hreg::INPUT: return value == 0 || value == 1;
        default: return true;  // parameters 4 to 7 mean nothing to the tool
    }
}

}  // namespace

// Codes are the rate divided by 100, as in the baud register: 1152 stands for 115200.
bool is_supported_baud_code(int code) {
    static constexpr int kCodes[] = {12, 24, 48, 96, 192, 384, 576, 1152};
    return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

// Start bit, eight data bits, optional parity, stop bits: 10 without parity and with one stop bit,
// 12 with parity and two.
int bits_per_byte(const DeviceSettings& settings) {
    return 1 + 8 + (settings.parity == Parity::None ? 0 : 1) +
           (settings.stop_bits == StopBits::Two ? 2 : 1);
}

Slave::Slave(const DeviceSettings& settings, int index) : active_(settings) {
    const std::uint32_t barcode = kBarcode + static_cast<std::uint32_t>(index);
    holding_[hreg::MB_ADDR] = static_cast<std::uint16_t>(settings.address);
    holding_[hreg::UART_BAUD] = static_cast<std::uint16_t>(settings.baudrate / 100);
    holding_[hreg::UART_PARITY] = static_cast<std::uint16_t>(parity_code(settings.parity));
    holding_[hreg::UART_STOP_BITS] = settings.stop_bits == StopBits::Two ? 2 : 1;
    holding_[hreg::NHWD_TIMEOUT_S] = 30;
    holding_[hreg::NHWD_SAFE_STATE] = 0;
    holding_[hreg::DO_MODE] = 0;
    holding_[hreg::CMD] = 0;
    holding_[hreg::INPUT] = 0;

    // A register holds 16 bits, so the number is split: 123456 is 1 * 65536 + 57920, which puts
    // 57920 in the low register and 1 in the high one.
    input_[ireg::BARCODE_LO] = barcode & 0xFFFF;
    input_[ireg::BARCODE_HI] = barcode >> 16;
    input_[ireg::FW_TIME_LO] = kFirmwareTime & 0xFFFF;
    input_[ireg::FW_TIME_HI] = kFirmwareTime >> 16;
    input_[ireg::MAX_RESP_DELAY_MS] = 5;
    input_[ireg::SYS_STATUS] = 0x0010;
    input_[ireg::MB_LAST_ERROR] = 0;
    input_[ireg::MB_ERROR_CNT] = 0;
    input_[ireg::INT_TEMP] = static_cast<std::uint16_t>(25 + index);
    input_[ireg::INT_TEMP_OFF] = 85;
    // A negative temperature is stored as two's complement, so -10 reads as 65526.
    input_[ireg::INT_TEMP_ON] = static_cast<std::uint16_t>(-10);
    input_[ireg::VCC_MV] = 12000;
    input_[ireg::FUNC_STATUS] = 0x0001;
}

// The reverse of what the constructor stores, with the same parity codes as parity_code().
void Slave::apply_settings() {
    active_.address = holding_[hreg::MB_ADDR];
    active_.baudrate = holding_[hreg::UART_BAUD] * 100;
    const int parity = holding_[hreg::UART_PARITY];
    active_.parity = parity == 1 ? Parity::Even : parity == 2 ? Parity::Odd : Parity::None;
    active_.stop_bits = holding_[hreg::UART_STOP_BITS] == 2 ? StopBits::Two : StopBits::One;
}

std::uint16_t Slave::holding(int reg) const { return holding_.at(static_cast<std::size_t>(reg)); }
std::uint16_t Slave::input(int reg) const { return input_.at(static_cast<std::size_t>(reg)); }

void Slave::set_holding(int reg, std::uint16_t value) {
    holding_.at(static_cast<std::size_t>(reg)) = value;
    // Takes effect at once, unlike a write over the bus, which has an echo to send first.
    if (reg <= hreg::UART_STOP_BITS) apply_settings();
}

void Slave::set_input(int reg, std::uint16_t value) { input_.at(static_cast<std::size_t>(reg)) = value; }

void Slave::count_crc_error() { ++input_[ireg::MB_ERROR_CNT]; }

Bytes Slave::exception_reply(const Bytes& request, int code) {
    Bytes reply{request[0], static_cast<std::uint8_t>(request[1] | 0x80), static_cast<std::uint8_t>(code)};
    append_crc(reply);
    return reply;
}

// Leaves the code and a higher count in the input registers, where a master can read them
// afterwards.
Bytes Slave::fail(const Bytes& request, int code) {
    input_[ireg::MB_LAST_ERROR] = static_cast<std::uint16_t>(code);
    ++input_[ireg::MB_ERROR_CNT];
    return exception_reply(request, code);
}

Slave::Answer Slave::answer(const Bytes& request) {
    const int function = request[1];
    // Comes before the length check, so an unknown function gets exception 1 whatever its length,
    // while a known one of the wrong length gets an empty answer and isn't counted as an error.
    if (function != fn::kReadHolding && function != fn::kReadInput && function != fn::kWriteSingle) {
        return {fail(request, kExceptionFunction)};
    }
    // Every request of these functions is 8 bytes; anything else is noise.
    if (request.size() != 8) return {};
    if (function == fn::kWriteSingle) return write_register(request);
    return {read_registers(request, function == fn::kReadHolding)};
}

Bytes Slave::read_registers(const Bytes& request, bool holding_table) {
    const int first = word(request, 2);
    const int count = word(request, 4);
    const int size = holding_table ? hreg::kCount : ireg::kCount;
    if (count < 1 || count > kMaxReadCount) return fail(request, kExceptionValue);
    // The sum is an int and can't wrap: 65535 + 125 is 65660, well past the table. A bad count has
    // already been answered with exception 3, even if the register is wrong too.
    if (first + count > size) return fail(request, kExceptionAddress);
    // The byte count fits its single byte, as 125 registers make 250.
    Bytes reply{request[0], request[1], static_cast<std::uint8_t>(2 * count)};
    for (int reg = first; reg < first + count; ++reg) {
        append_word(reply, holding_table ? holding(reg) : input(reg));
    }
    append_crc(reply);
    return reply;
}

Slave::Answer Slave::write_register(const Bytes& request) {
    const int reg = word(request, 2);
    const int value = word(request, 4);
    if (reg >= hreg::kCount) return {fail(request, kExceptionAddress)};
    if (!value_allowed(reg, value)) return {fail(request, kExceptionValue)};
    // Stored directly, because set_holding() would switch `active_` at once. The flag returned
    // with the echo tells the caller that the settings have changed.
    holding_[static_cast<std::size_t>(reg)] = static_cast<std::uint16_t>(value);
    // The echo still goes out on the old address and line settings.
    return {Bytes(request.begin(), request.begin() + 8), reg <= hreg::UART_STOP_BITS};
}

}  // namespace ttr::sim
