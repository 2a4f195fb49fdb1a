#include "modbus/value_check.h"

#include "modbus/numbers.h"

namespace ttr {

namespace {

std::string quoted(std::string_view text) { return "\"" + std::string(trim_blanks(text)) + "\""; }

}  // namespace

std::string allowed_values_text(const Register& reg) {
    return "допустимо " + std::to_string(reg.min_value) + "–" + std::to_string(reg.max_value);
}

CheckedValue check_register_value(const Register& reg, std::string_view text) {
    const WholeNumber number = read_whole_number(text);
    // A number too long for any integer lies outside the range, as one past
    // its top does; it is a number all the same.
    if (!number.value && !number.too_long) return {std::nullopt, quoted(text) + " не целое число"};
    if (!number.value || *number.value < reg.min_value || *number.value > reg.max_value) {
        return {std::nullopt, quoted(text) + " вне диапазона, " + allowed_values_text(reg)};
    }
    return {static_cast<int>(*number.value), {}};
}

}  // namespace ttr
