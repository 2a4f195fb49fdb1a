#include "device/catalog.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "modbus/modbus.h"
#include "modbus/registers.h"

namespace ttr::device {

namespace {

constexpr std::array<Register, hreg::kCount + ireg::kCount> kRegisters = {{
    {"MB_ADDR", Table::Holding, hreg::MB_ADDR, Shown::Decimal},
    {"UART_BAUD", Table::Holding, hreg::UART_BAUD, Shown::Baud},
    {"UART_PARITY", Table::Holding, hreg::UART_PARITY, Shown::Parity},
    {"UART_STOP_BITS", Table::Holding, hreg::UART_STOP_BITS, Shown::StopBits},
    {"NHWD_TIMEOUT_S", Table::Holding, hreg::NHWD_TIMEOUT_S, Shown::Decimal},
    {"NHWD_SAFE_STATE", Table::Holding, hreg::NHWD_SAFE_STATE, Shown::Decimal},
    {"DO_MODE", Table::Holding, hreg::DO_MODE, Shown::Decimal},
    {"CMD", Table::Holding, hreg::CMD, Shown::Decimal},
    {"INPUT", Table::Holding, hreg::INPUT, Shown::Channel},
    {"BARCODE_LO", Table::Input, ireg::BARCODE_LO, Shown::Decimal},
    {"BARCODE_HI", Table::Input, ireg::BARCODE_HI, Shown::Decimal},
    {"FW_TIME_LO", Table::Input, ireg::FW_TIME_LO, Shown::Decimal},
    {"FW_TIME_HI", Table::Input, ireg::FW_TIME_HI, Shown::Decimal},
    {"MAX_RESP_DELAY_MS", Table::Input, ireg::MAX_RESP_DELAY_MS, Shown::Milliseconds},
    {"SYS_STATUS", Table::Input, ireg::SYS_STATUS, Shown::InternalMask},
    {"MB_LAST_ERROR", Table::Input, ireg::MB_LAST_ERROR, Shown::Decimal},
    {"MB_ERROR_CNT", Table::Input, ireg::MB_ERROR_CNT, Shown::Decimal},
    {"INT_TEMP", Table::Input, ireg::INT_TEMP, Shown::Temperature},
    {"INT_TEMP_OFF", Table::Input, ireg::INT_TEMP_OFF, Shown::Temperature},
    {"INT_TEMP_ON", Table::Input, ireg::INT_TEMP_ON, Shown::Temperature},
    {"VCC_MV", Table::Input, ireg::VCC_MV, Shown::Voltage},
    {"FUNC_STATUS", Table::Input, ireg::FUNC_STATUS, Shown::PowerMask},
}};

constexpr const Register* input(int number) { return &kRegisters[hreg::kCount + static_cast<std::size_t>(number)]; }
constexpr const Register* holding(int number) { return &kRegisters[static_cast<std::size_t>(number)]; }

// The polling pass's order: the window's three quiet reads, its six operator
// reads, then the four parameters.
constexpr std::array<const Register*, 13> kLive = {
    input(ireg::INT_TEMP),      input(ireg::VCC_MV),        holding(hreg::INPUT),
    input(ireg::INT_TEMP_OFF),  input(ireg::SYS_STATUS),    input(ireg::MB_ERROR_CNT),
    input(ireg::INT_TEMP_ON),   input(ireg::FUNC_STATUS),   input(ireg::MB_LAST_ERROR),
    holding(hreg::NHWD_TIMEOUT_S), holding(hreg::NHWD_SAFE_STATE), holding(hreg::DO_MODE),
    holding(hreg::CMD),
};

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

int Register::read_function() const { return table == Table::Holding ? fn::kReadHolding : fn::kReadInput; }

const Register* find_register(std::string_view name) {
    for (const Register& reg : kRegisters) {
        if (same_name(reg.name, name)) return &reg;
    }
    return nullptr;
}

std::span<const Register> all_registers() { return kRegisters; }

std::span<const Register* const> live_registers() { return kLive; }

bool is_parameter(const Register& reg) {
    return reg.table == Table::Holding && parameter_register(reg.name).has_value();
}

int value_of(const Register& reg, int raw) {
    const auto bits = static_cast<std::uint16_t>(raw);
    return reg.shown == Shown::Temperature ? register_value_signed(bits >> 8, bits & 0xFF) : bits;
}

std::string text_of(const Register& reg, int raw) {
    const int value = value_of(reg, raw);
    switch (reg.shown) {
    case Shown::Decimal: return std::to_string(value);
    case Shown::Temperature: return std::to_string(value) + " " + std::string(unit_of(reg));
    case Shown::Voltage: return format_voltage(millivolts_to_volts(value)) + " " + std::string(unit_of(reg));
    case Shown::InternalMask: return format_internal_mask(value);
    case Shown::PowerMask: return format_power_mask(value);
    case Shown::Channel: return channel_is_open(value) ? "ОТКРЫТ" : "ЗАКРЫТ";
    case Shown::Parity: return parity_text_from_code(value);
    case Shown::StopBits: return stop_bits_text_from_code(value);
    case Shown::Baud: return std::to_string(value * 100) + " бод";
    case Shown::Milliseconds: return std::to_string(value) + " мс";
    }
    return std::to_string(value);
}

std::string_view unit_of(const Register& reg) {
    switch (reg.shown) {
    case Shown::Temperature: return "°C";
    case Shown::Voltage: return "В";
    default: return {};
    }
}

std::string unknown_register_message(std::string_view name) {
    std::string names;
    for (const Register& reg : kRegisters) {
        if (!names.empty()) names += ", ";
        names += reg.name;
    }
    return "неизвестный регистр \"" + std::string(name) + "\"; есть: " + names;
}

}  // namespace ttr::device
