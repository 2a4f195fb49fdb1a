// Line settings of a serial link and their texts.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace ttr {

enum class Parity { None, Even, Odd };
enum class StopBits { One, Two };

struct LineSettings {
    int baudrate = 9600;
    Parity parity = Parity::None;
    StopBits stop_bits = StopBits::One;
    double timeout_s = 0.1;  // kept as a setting; reads never wait for it
};

// Bits on the wire for one character: start, 8 data, parity, stop bits.
int bits_per_character(const LineSettings& settings);
// How long `bytes` take on the line at its speed.
std::chrono::microseconds transfer_time(std::size_t bytes, const LineSettings& settings);

Parity convert_parity_text_to_constant(std::string_view text);      // else None
StopBits convert_stopbits_text_to_constant(std::string_view text);  // else One
std::string convert_parity_constant_to_text(Parity parity);         // "Нет", "Четность", "Нечетность"
std::string convert_stopbits_constant_to_text(StopBits stop_bits);  // "1", "2"

// "1" -> "1 стоп-бит", "2" -> "2 стоп-бита", anything else -> text + " стоп-бит".
std::string long_stop_bits_text(std::string_view short_text);

}  // namespace ttr
