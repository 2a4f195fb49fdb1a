/*
 * Turns a raw register value into a number or a display text, choosing the form by the register's
 * `shown` field. Each conversion starts from value_of, which settles signedness; number_text and
 * bare_text build on it, and text_of adds the unit last.
 */
#include "modbus/register_text.h"

#include "modbus/modbus.h"

namespace ttr {

namespace {

// The text without the unit: "25", "12.0", "bit[04]", "ОТКРЫТ", "9600".
std::string bare_text(const Register& reg, int raw) {
    const int value = value_of(reg, raw);
    switch (reg.shown) {
    case Shown::Decimal:
    case Shown::Temperature:
    case Shown::Voltage:
    case Shown::Milliseconds: return number_text(reg, raw);
    case Shown::InternalMask: return format_internal_mask(value);
    case Shown::PowerMask: return format_power_mask(value);
    case Shown::Channel: return channel_is_open(value) ? "ОТКРЫТ" : "ЗАКРЫТ";
    case Shown::Parity: return parity_text_from_code(value);
    case Shown::StopBits: return stop_bits_text_from_code(value);
    // The register counts hundreds of baud: 96 is shown as 9600.
    case Shown::Baud: return std::to_string(value * 100);
    }
    return std::to_string(value);
}

std::string with_unit(std::string text, std::string_view unit) {
    // A register without a unit gets no trailing space.
    if (!unit.empty()) {
        text += ' ';
        text += unit;
    }
    return text;
}

}  // namespace

int value_of(const Register& reg, int raw) {
    // Keeps the low 16 bits, so raw -10 and raw 65526 are the same input: -10 for a temperature,
    // 65526 for other forms.
    const auto bits = static_cast<std::uint16_t>(raw);
    return reg.shown == Shown::Temperature ? register_value_signed(static_cast<std::uint8_t>(bits >> 8),
                                                                   static_cast<std::uint8_t>(bits & 0xFF))
                                           : bits;
}

double number_of(const Register& reg, int raw) {
    const int value = value_of(reg, raw);
    // Left unrounded, unlike number_text: 12345 gives 12.345 here and "12.35" there.
    return reg.shown == Shown::Voltage ? value / 1000.0 : value;
}

std::string number_text(const Register& reg, int raw) {
    const int value = value_of(reg, raw);
    return reg.shown == Shown::Voltage ? format_voltage(millivolts_to_volts(value)) : std::to_string(value);
}

std::string text_of(const Register& reg, int raw) { return with_unit(bare_text(reg, raw), reg.unit()); }

std::string blank_text(const Register& reg) { return with_unit("--", reg.unit()); }

}  // namespace ttr
