#include <gtest/gtest.h>

#include <cmath>

#include "modbus/numbers.h"

using namespace ttr;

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

TEST(Intervals, ReadsDecimalNumbersWithPointAndExponent) {
    const std::pair<const char*, double> good[] = {
        {"3", 3.0},   {"2.5", 2.5}, {" 4 ", 4.0}, {"1e1", 10.0}, {".5", 0.5},
        {"5.", 5.0},  {"-1", -1.0}, {"+0.25", 0.25}, {"2.5E-1", 0.25}};
    for (const auto& [text, value] : good) EXPECT_EQ(parse_interval(text), value) << text;
    for (const char* text : {"2,5", "", "abc", "inf", "nan", ".", "1e", "e1", "1.2.3", "1e999",
                             "0x1p3", "1 0"}) {
        EXPECT_FALSE(parse_interval(text)) << text;
    }
}

TEST(Intervals, PrintShortestWithADigitAfterThePoint) {
    const std::pair<double, const char*> cases[] = {
        {3.0, "3.0"}, {2.25, "2.25"}, {10.0, "10.0"}, {0.5, "0.5"}, {0.1, "0.1"}, {1e16, "10000000000000000.0"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(format_interval(value), text) << value;
    EXPECT_EQ(format_interval(*parse_interval("1e1")), "10.0");
    EXPECT_EQ(std::stod(format_interval(0.1 + 0.2)), 0.1 + 0.2);
}
