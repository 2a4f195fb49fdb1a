#include "device/catalog.h"

#include "modbus/modbus.h"
#include "modbus/registers.h"

namespace ttr::device {

std::span<const Register> all_registers() { return kRegisters; }

std::span<const Register* const> live_registers() { return kPassRegisters; }

bool is_parameter(const Register& reg) { return reg.parameter; }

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
