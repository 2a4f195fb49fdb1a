// The check of a value the operator typed for a register, made before
// anything is sent: the window's parameter row and ttr-cli's `set` and
// `commission --set` refuse the same texts with the same reasons.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "modbus/registers.h"

namespace ttr {

// "допустимо 0–65535": the register's range as the refusals name it.
std::string allowed_values_text(const Register& reg);

struct CheckedValue {
    std::optional<int> value;  // the value to write, when it may be written
    // Otherwise why not, naming the text as typed (blanks around it gone):
    // "\"-5\" вне диапазона, допустимо 0–65535", "\"abc\" не целое число".
    std::string refusal;
};

// `text` read as a whole number (numbers.h) that lies in the register's range.
CheckedValue check_register_value(const Register& reg, std::string_view text);

}  // namespace ttr
