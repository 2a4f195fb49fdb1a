#include "modbus/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace ttr {

namespace {

// The C blanks, whatever the process locale says of other bytes.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Digits with single underscores only between two digits.
bool digits_with_underscores(std::string_view text, std::string& digits) {
    if (text.empty() || !is_digit(text.front()) || !is_digit(text.back())) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (is_digit(c)) {
            digits.push_back(c);
        } else if (c == '_') {
            if (!is_digit(text[i - 1]) || !is_digit(text[i + 1])) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

WholeNumber read_whole_number(std::string_view text) {
    text = trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::string digits = negative ? "-" : "";
    if (!digits_with_underscores(text, digits)) return {};
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range) return {std::nullopt, true};
    if (error != std::errc{} || end != digits.data() + digits.size()) return {};
    return {value, false};
}

std::optional<long long> parse_whole_number(std::string_view text) { return read_whole_number(text).value; }

std::optional<double> parse_interval(std::string_view text) {
    text = trim(text);
    std::size_t i = 0;
    auto count_digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t whole = count_digits();
    std::size_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        fraction = count_digits();
    }
    if (whole + fraction == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (count_digits() == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    // from_chars takes no leading plus and ignores the process locale (strtod
    // under ru_RU would stop at the point and read "0.1" as 0).
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string format_interval(double seconds) {
    // Shortest round-trip form, then made to read as a decimal with a point.
    char buf[64];
    const auto [end, error] = std::to_chars(buf, buf + sizeof buf, seconds);
    std::string text(buf, error == std::errc{} ? end : buf);
    const auto exp = text.find_first_of("eE");
    if (exp == std::string::npos) {
        if (text.find('.') == std::string::npos) text += ".0";
        return text;
    }
    // Large or tiny numbers: print in positional form with as many digits as
    // the shortest form needs.
    const int exponent = std::atoi(text.c_str() + exp + 1);
    std::string mantissa = text.substr(0, exp);
    const auto point = mantissa.find('.');
    const int fraction_digits = point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
    const int decimals = std::max(1, fraction_digits - exponent);
    char fixed[800];  // room for 1e308 and for 1e-320 in full
    const auto printed = std::to_chars(fixed, fixed + sizeof fixed, seconds, std::chars_format::fixed, decimals);
    return printed.ec == std::errc{} ? std::string(fixed, printed.ptr) : text;
}

}  // namespace ttr
