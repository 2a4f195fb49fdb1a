/*
 * Operator text is checked against the range of a register and gives either a number or a refusal
 * worded for the operator. The tests take registers from the map, pass text in, and look at both
 * halves of the result: an accepted text has an empty refusal, and a refused one has no value.
 */
#include <gtest/gtest.h>

#include "modbus/registers.h"
#include "modbus/value_check.h"

namespace ttr {
namespace {

TEST(ValueCheck, TakesWholeNumbersInTheRegistersRange) {
    const Register& reg = holding_register(hreg::NHWD_TIMEOUT_S);
    // Outer spaces, a plus sign, an underscore between digits and leading zeros are all accepted,
    // so "+0_7" gives 7.
    const std::pair<const char*, int> taken[] = {{"0", 0}, {" 65535 ", 65535}, {"+0_7", 7}, {"007", 7}};
    for (const auto& [text, value] : taken) {
        const CheckedValue c = check_register_value(reg, text);
        EXPECT_EQ(c.value, value) << text;
        EXPECT_EQ(c.refusal, "") << text;
    }
}

TEST(ValueCheck, NamesTheRangeOrSaysItIsNotANumber) {
    const Register& reg = holding_register(hreg::CMD);
    // The refusal quotes the text without its outer spaces, but keeps inner ones, as in "1 000".
    const std::pair<const char*, const char*> refused[] = {
        {"-5", "\"-5\" вне диапазона, допустимо 0–65535"},
        {"65536", "\"65536\" вне диапазона, допустимо 0–65535"},
        // Too long for any integer: still a number, outside the range.
        {" -99999999999999999999 ", "\"-99999999999999999999\" вне диапазона, допустимо 0–65535"},
        {"abc", "\"abc\" не целое число"},
        {" 1.5", "\"1.5\" не целое число"},
        {"1 000", "\"1 000\" не целое число"},
        {"", "\"\" не целое число"},
    };
    for (const auto& [text, refusal] : refused) {
        const CheckedValue c = check_register_value(reg, text);
        EXPECT_FALSE(c.value) << text;
        EXPECT_EQ(c.refusal, refusal) << text;
    }
}

TEST(ValueCheck, FollowsANarrowerRangeOfTheMap) {
    // This is a copy, so narrowing its range leaves the map itself unchanged for other tests.
    Register narrow = holding_register(hreg::DO_MODE);
    narrow.min_value = 1;
    narrow.max_value = 3;
    EXPECT_EQ(allowed_values_text(narrow), "допустимо 1–3");
    EXPECT_EQ(check_register_value(narrow, "3").value, 3);
    EXPECT_EQ(check_register_value(narrow, "0").refusal, "\"0\" вне диапазона, допустимо 1–3");
    EXPECT_EQ(check_register_value(narrow, "4").refusal, "\"4\" вне диапазона, допустимо 1–3");
}

}  // namespace
}  // namespace ttr
