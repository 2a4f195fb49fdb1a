// The two number readers that the operator's entries share, and the
// number and time texts written from them.
#pragma once

#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ttr {

// `text` without the C blanks around it, whatever the process locale says.
std::string_view trim_blanks(std::string_view text);

// Whole numbers: blanks around, optional sign, decimal digits with leading
// zeros and single underscores between two digits ("+0_7" -> 7). Nothing else.
struct WholeNumber {
    std::optional<long long> value;
    // A whole number too long for a long long: it lies outside every range
    // the tool checks, which is not the same as not being a number.
    bool too_long = false;
};
WholeNumber read_whole_number(std::string_view text);
// The value alone: none for anything that is not a whole number and for one
// that does not fit in a long long.
std::optional<long long> parse_whole_number(std::string_view text);

// Intervals: blanks around, optional sign, digits with an optional point
// (digits on at least one side), optional exponent. Finite numbers only;
// "2,5", "inf", "nan" are not intervals.
std::optional<double> parse_interval(std::string_view text);

// The numbers in decimal with `separator` between them: {1, 2} ", " -> "1, 2".
std::string joined(std::span<const int> numbers, std::string_view separator);

// Shortest text that reads back as the same number, with at least one digit
// after the point: 3 -> "3.0", 2.25 -> "2.25", 10 -> "10.0".
std::string format_interval(double seconds);

// The fields of `seconds` since 1970 in UTC, by the calendar alone (no C
// library zone, which on Windows refuses any time before 1970).
std::tm utc_fields(std::time_t seconds);

}  // namespace ttr
