/*
 * Checks the conversions between parity or stop-bit texts and their constants in both directions,
 * then the fallbacks and the long stop-bit wording. Expected values are literals, so no conversion
 * is judged only by its own inverse.
 */
#include "link/line_settings.h"

#include <gtest/gtest.h>

namespace ttr {
namespace {

TEST(LineSettingsTexts, ParityAndStopBitsConvertBothWays) {
    const struct {
        const char* text;
        Parity parity;
    } parities[] = {{"Нет", Parity::None}, {"Четность", Parity::Even}, {"Нечетность", Parity::Odd}};
    for (const auto& c : parities) {
        EXPECT_EQ(convert_parity_text_to_constant(c.text), c.parity) << c.text;
        EXPECT_EQ(convert_parity_constant_to_text(c.parity), c.text);
    }
    EXPECT_EQ(convert_stopbits_text_to_constant("1"), StopBits::One);
    EXPECT_EQ(convert_stopbits_text_to_constant("2"), StopBits::Two);
    EXPECT_EQ(convert_stopbits_constant_to_text(StopBits::One), "1");
    EXPECT_EQ(convert_stopbits_constant_to_text(StopBits::Two), "2");
}

TEST(LineSettingsTexts, AnythingUnlistedFallsBack) {
    // Matching is exact: a lower-case first letter or a trailing space is enough to make a text
    // unlisted, and that yields None, not an error.
    for (const char* text : {"Неизвестно (3)", "", "нет", "Нет ", "Even"}) {
        EXPECT_EQ(convert_parity_text_to_constant(text), Parity::None) << text;
    }
    for (const char* text : {"", "0", "3", "2 ", "Неизвестно (2)"}) {
        EXPECT_EQ(convert_stopbits_text_to_constant(text), StopBits::One) << text;
    }
    EXPECT_EQ(convert_parity_constant_to_text(static_cast<Parity>(7)), "Нет");
    EXPECT_EQ(convert_stopbits_constant_to_text(static_cast<StopBits>(7)), "1");
}

// The whole text decides, not its first digit: "22" gets no final "а". Unknown texts pass through
// unchanged, so an empty one leaves the suffix with its leading space.
TEST(LineSettingsTexts, LongStopBitTextAddsAOnlyForExactlyTwo) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"1", "1 стоп-бит"},
        {"2", "2 стоп-бита"},
        {"22", "22 стоп-бит"},
        {"Неизвестно (0)", "Неизвестно (0) стоп-бит"},
        {"Неизвестно (5)", "Неизвестно (5) стоп-бит"},
        {"Неизвестно", "Неизвестно стоп-бит"},
        {"", " стоп-бит"},
    };
    for (const auto& c : cases) EXPECT_EQ(long_stop_bits_text(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace ttr
