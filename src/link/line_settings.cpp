/*
 * Works out how long characters occupy a serial line and maps parity and stop bits to and from
 * their Russian texts. Text that is not recognised falls back to no parity or one stop bit.
 */
#include "link/line_settings.h"

#include <algorithm>

namespace ttr {

// No parity with one stop bit makes 10 bits; even parity with two makes 12.
int bits_per_character(const LineSettings& settings) {
    return 1 + 8 + (settings.parity == Parity::None ? 0 : 1) + (settings.stop_bits == StopBits::Two ? 2 : 1);
}

std::chrono::microseconds transfer_time(std::size_t bytes, const LineSettings& settings) {
    const long long bits = static_cast<long long>(bytes) * bits_per_character(settings);
    // Multiplying first keeps the microseconds: 8 bytes of 10 bits at 9600 baud give 8333. The
    // lower bound of 1 prevents division by zero.
    return std::chrono::microseconds(bits * 1'000'000 / std::max(settings.baudrate, 1));
}

Parity convert_parity_text_to_constant(std::string_view text) {
    if (text == "Четность") return Parity::Even;
    if (text == "Нечетность") return Parity::Odd;
    return Parity::None;
}

StopBits convert_stopbits_text_to_constant(std::string_view text) {
    return text == "2" ? StopBits::Two : StopBits::One;
}

std::string convert_parity_constant_to_text(Parity parity) {
    switch (parity) {
        case Parity::Even: return "Четность";
        case Parity::Odd: return "Нечетность";
        case Parity::None: break;
    }
    return "Нет";
}

std::string convert_stopbits_constant_to_text(StopBits stop_bits) {
    return stop_bits == StopBits::Two ? "2" : "1";
}

std::string long_stop_bits_text(std::string_view short_text) {
    std::string text(short_text);
    text += " стоп-бит";
    if (short_text == "2") text += "а";
    return text;
}

}  // namespace ttr
