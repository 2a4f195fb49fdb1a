/*
 * Checks how number texts are read and printed: whole numbers, intervals and voltages. The readers
 * report a refusal as an empty optional, and read_whole_number also tells a number that is too
 * long from plain text. Printing and reading of intervals are held against each other, since a
 * printed interval must read back as the same double. The last test repeats samples under a locale
 * with a decimal comma.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "modbus/modbus.h"
#include "modbus/numbers.h"
#include "russian_locale.h"

using namespace ttr;

// Leading zeros do not mean octal, and an underscore counts only between two digits, so +0_7 is 7.
TEST(WholeNumbers, AcceptsSignsZerosAndSingleUnderscores) {
    const std::pair<const char*, long long> good[] = {
        {"7", 7},       {" 7 ", 7},     {"+0_7", 7},    {" +0_7 ", 7},  {"1_000", 1000},
        {"+007", 7},    {"-1", -1},     {"70000", 70000}, {"0", 0},     {"\t42\n", 42},
        {"-32768", -32768}};
    for (const auto& [text, value] : good) EXPECT_EQ(parse_whole_number(text), value) << text;
}

TEST(WholeNumbers, RefusesEverythingElse) {
    for (const char* text : {"1.5", "0x10", "1e3", "1 000", "", "   ", "abc", "1__0", "_1", "1_",
                             "+", "-", "+-1", "١٢", "99999999999999999999999"}) {
        EXPECT_FALSE(parse_whole_number(text)) << text;
    }
}

TEST(WholeNumbers, TellATooLongNumberFromText) {
    for (const char* text : {"99999999999999999999", " -99999999999999999999 ", "9_223_372_036_854_775_808"}) {
        const WholeNumber read = read_whole_number(text);
        EXPECT_FALSE(read.value) << text;
        EXPECT_TRUE(read.too_long) << text;
    }
    // The largest long long is still a value; one more, ending in 808 above, is too long.
    EXPECT_EQ(read_whole_number("9_223_372_036_854_775_807").value, 9223372036854775807LL);
    // The whole text has to be a number before it can be too long: the x at the end makes twenty
    // nines plain text.
    for (const char* text : {"abc", "", "1.5", "99999999999999999999x", "1e30"}) {
        EXPECT_FALSE(read_whole_number(text).too_long) << text;
    }
}

TEST(Intervals, ReadsDecimalNumbersWithPointAndExponent) {
    const std::pair<const char*, double> good[] = {
        {"3", 3.0},   {"2.5", 2.5}, {" 4 ", 4.0}, {"1e1", 10.0}, {".5", 0.5},
        {"5.", 5.0},  {"-1", -1.0}, {"+0.25", 0.25}, {"2.5E-1", 0.25}};
    for (const auto& [text, value] : good) EXPECT_EQ(parse_interval(text), value) << text;
    // Some of these, such as inf, nan and 0x1p3, are accepted by the C library's strtod but are
    // not intervals here.
    for (const char* text : {"2,5", "", "abc", "inf", "nan", ".", "1e", "e1", "1.2.3", "1e999",
                             "0x1p3", "1 0"}) {
        EXPECT_FALSE(parse_interval(text)) << text;
    }
}

// Numbers too close to zero for a double are numbers all the same (zero is
// the nearest double); numbers too large for one are not intervals.
TEST(Intervals, ReadNumbersBelowTheSmallestDoubleAsZero) {
    for (const char* text : {"1e-400", " 1E-400 ", "0.0000001e-320", "000.00e-999", "1e-99999999999999999999",
                             "-1e-400", "1e-324"}) {
        const auto value = parse_interval(text);
        ASSERT_TRUE(value) << text;
        EXPECT_EQ(*value, 0.0) << text;
        // -0.0 equals 0.0, so the kept minus sign needs a check of its own.
        EXPECT_EQ(std::signbit(*value), text[0] == '-') << text;
    }
    // The smallest double is about 4.9e-324. 5e-324 rounds to it, while 1e-324 is less than half
    // of it and rounds to zero.
    EXPECT_EQ(parse_interval("5e-324"), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(parse_interval("2e-320"), 2e-320);
    // Digits and exponent count together: 0.001e312 is 1e309, above the largest double of about
    // 1.8e308.
    for (const char* text : {"1e309", "1000e306", "-1e999", "1e99999999999999999999", "0.001e312"}) {
        EXPECT_FALSE(parse_interval(text)) << text;
    }
}

TEST(Intervals, PrintShortestWithADigitAfterThePoint) {
    // Only the shortest digits that identify the double are printed, and zeros fill the rest: the
    // double nearest 1e23 is not exactly 1e23, yet it prints as 1 and 23 zeros.
    const std::pair<double, std::string> cases[] = {
        {3.0, "3.0"},
        {2.25, "2.25"},
        {10.0, "10.0"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123.456, "123.456"},
        {1.5e-7, "0.00000015"},
        {1e16, "10000000000000000.0"},
        {1.5e17, "150000000000000000.0"},
        {1e23, "1" + std::string(23, '0') + ".0"},
        {1e300, "1" + std::string(300, '0') + ".0"},
        {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0') + ".0"},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {-2.5, "-2.5"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_interval(value), text) << value;
    EXPECT_EQ(format_interval(*parse_interval("1e1")), "10.0");
}

TEST(Intervals, PrintWhatReadsBackAsTheSameNumber) {
    // These values need many digits or lie at the ends of the double range, where a lost digit or
    // an exponent would show.
    for (const double value : {0.1 + 0.2, 1.0 / 3, 2.0 / 3 * 1e20, 1e22, 1e23, 9007199254740993.0, 1.7e308,
                               std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                               std::numeric_limits<double>::denorm_min(), 4.35e-5}) {
        const std::string text = format_interval(value);
        EXPECT_EQ(parse_interval(text), value) << text;
        EXPECT_NE(text.find('.'), std::string::npos) << text;
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    }
}

// Qt's application object applies the desktop's locale to the C library; the
// numbers the tool shows and reads keep their decimal point all the same.
TEST(NumbersUnderARussianLocale, KeepTheDecimalPoint) {
    ttr::testing::RussianLocale russian;
    TTR_REQUIRE_RUSSIAN_LOCALE(russian);
    char probe[16];
    // snprintf follows the C locale, so this proves that the comma is in force; otherwise the
    // checks below would show nothing about the locale.
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    ASSERT_STREQ(probe, "2,5") << "the locale does not write a decimal comma";

    EXPECT_EQ(format_voltage(millivolts_to_volts(12350)), "12.35");
    EXPECT_EQ(format_voltage(millivolts_to_volts(12000)), "12.0");
    EXPECT_DOUBLE_EQ(millivolts_to_volts(2675), 2.67);  // still rounds the binary value
    const std::pair<const char*, double> intervals[] = {{"0.1", 0.1}, {"2.5", 2.5}, {"0.5", 0.5}, {"0.05", 0.05}};
    for (const auto& [text, value] : intervals) EXPECT_EQ(parse_interval(text), value) << text;
    EXPECT_FALSE(parse_interval("2,5"));
    EXPECT_EQ(format_interval(2.5), "2.5");
    EXPECT_EQ(format_interval(1e16), "10000000000000000.0");
    EXPECT_EQ(format_interval(1.5e-7), "0.00000015");
}
