#include "modbus/numbers.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

namespace ttr {

namespace {

// The C blanks, whatever the process locale says of other bytes.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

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

// Whether a decimal number (its mantissa digits, `whole` of them before the
// point, and its exponent text) lies below one in magnitude: its first
// significant digit stands after the point. Zero counts as below one.
bool below_one(std::string_view mantissa, std::size_t whole, std::string_view exponent) {
    // Where the first significant digit stands: 1 for the units, 0 for tenths.
    long long position = static_cast<long long>(whole);
    bool significant = false;
    for (const char c : mantissa) {
        if (c == '.') continue;
        if (c != '0') {
            significant = true;
            break;
        }
        --position;
    }
    if (!significant) return true;
    long long shift = 0;
    if (!exponent.empty()) {
        const bool minus = exponent.front() == '-';
        if (exponent.front() == '+' || minus) exponent.remove_prefix(1);
        const auto [end, error] = std::from_chars(exponent.data(), exponent.data() + exponent.size(), shift);
        // Exponents this long lie far beyond every double either way; the
        // cap keeps the sum below from overflowing.
        if (error == std::errc::result_out_of_range) return minus;
        shift = std::min(shift, 1'000'000'000LL);
        if (minus) shift = -shift;
    }
    return position + shift <= 0;
}

}  // namespace

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

WholeNumber read_whole_number(std::string_view text) {
    text = trim_blanks(text);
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
    text = trim_blanks(text);
    std::size_t i = 0;
    auto count_digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t digits_start = i;
    const std::size_t whole = count_digits();
    std::size_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        fraction = count_digits();
    }
    if (whole + fraction == 0) return std::nullopt;
    const std::string_view mantissa = text.substr(digits_start, i - digits_start);
    std::string_view exponent;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const std::size_t exponent_start = i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (count_digits() == 0) return std::nullopt;
        exponent = text.substr(exponent_start, i - exponent_start);
    }
    if (i != text.size()) return std::nullopt;
    // from_chars takes no leading plus and ignores the process locale (strtod
    // under ru_RU would stop at the point and read "0.1" as 0).
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range && end == text.data() + text.size() &&
        below_one(mantissa, whole, exponent)) {
        // Too close to zero for a double ("1e-400"): a number all the same,
        // and zero is the double nearest to it.
        return text.front() == '-' ? -0.0 : 0.0;
    }
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string format_interval(double seconds) {
    // The shortest digits that read back as the same number ("1e+23", not
    // the binary value's 99999999999999991611392), then written out around
    // the point.
    char buf[64];
    const auto [end, error] = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::scientific);
    const std::string text(buf, error == std::errc{} ? end : buf);
    const auto exp = text.find('e');
    if (exp == std::string::npos) return text;  // inf, nan: no interval reads as these
    const bool negative = text.front() == '-';
    std::string digits;
    for (std::size_t k = negative ? 1 : 0; k < exp; ++k) {
        if (text[k] != '.') digits += text[k];
    }
    int exponent = 0;
    const char* first = text.data() + exp + 1;
    if (*first == '+') ++first;
    std::from_chars(first, text.data() + text.size(), exponent);

    std::string out = negative ? "-" : "";
    if (exponent < 0) {
        out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        return out;
    }
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
        out += digits + std::string(whole - digits.size(), '0') + ".0";
    } else {
        out += digits.substr(0, whole) + "." + digits.substr(whole);
    }
    return out;
}

std::string joined(std::span<const int> numbers, std::string_view separator) {
    std::string out;
    for (const int number : numbers) {
        if (!out.empty()) out += separator;
        char buf[16];
        const auto [end, error] = std::to_chars(buf, buf + sizeof buf, number);
        out.append(buf, error == std::errc{} ? end : buf);
    }
    return out;
}

std::tm utc_fields(std::time_t seconds) {
    using namespace std::chrono;
    const sys_seconds at{std::chrono::seconds(seconds)};
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{at - day};
    std::tm fields{};
    fields.tm_year = static_cast<int>(date.year()) - 1900;
    fields.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    fields.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    fields.tm_hour = static_cast<int>(time.hours().count());
    fields.tm_min = static_cast<int>(time.minutes().count());
    fields.tm_sec = static_cast<int>(time.seconds().count());
    return fields;
}

}  // namespace ttr
