/*
 * Turns frames written as hex text into bytes for the tests.
 */
#pragma once

#include <string>

#include "modbus/modbus.h"

// "01 04 02 00 19" -> bytes; blanks are ignored.
inline ttr::Bytes hex(const std::string& text) {
    ttr::Bytes out;
    std::string digits;
    for (char c : text) {
        if (c != ' ') digits.push_back(c);
    }
    // A lone last digit has no pair and adds no byte.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}
