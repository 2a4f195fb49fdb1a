// One formatter for every place a value is shown: the label's and the log
// line's text with its unit, the table's and the trend's number, and the
// blank before a first value.
#include <gtest/gtest.h>

#include "modbus/register_text.h"

namespace ttr {
namespace {

TEST(RegisterText, EachFormOfAValueFromTheMapsDisplayForm) {
    const struct {
        const char* name;
        int raw;
        const char* label;   // text_of: the label's and the log line's
        const char* number;  // number_text: the table's and the trend's
        double plotted;      // number_of
    } cases[] = {
        {"INT_TEMP", 25, "25 °C", "25", 25},
        {"INT_TEMP_ON", 0xFFF6, "-10 °C", "-10", -10},
        {"VCC_MV", 12345, "12.35 В", "12.35", 12.345},
        {"VCC_MV", 12000, "12.0 В", "12.0", 12.0},
        {"INPUT", 1, "ОТКРЫТ", "1", 1},
        {"INPUT", 0, "ЗАКРЫТ", "0", 0},
        {"SYS_STATUS", 17, "1+bit[04]", "17", 17},
        {"FUNC_STATUS", 1, "bit[00]", "1", 1},
        {"CMD", 65535, "65535", "65535", 65535},
        {"UART_BAUD", 96, "9600 бод", "96", 96},
        {"UART_PARITY", 2, "Нечетность", "2", 2},
        {"MAX_RESP_DELAY_MS", 5, "5 мс", "5", 5},
    };
    for (const auto& c : cases) {
        const Register& reg = *find_register(c.name);
        EXPECT_EQ(text_of(reg, c.raw), c.label) << c.name << " " << c.raw;
        EXPECT_EQ(number_text(reg, c.raw), c.number) << c.name << " " << c.raw;
        EXPECT_DOUBLE_EQ(number_of(reg, c.raw), c.plotted) << c.name << " " << c.raw;
    }
}

TEST(RegisterText, UnitsComeFromTheDisplayFormOnce) {
    EXPECT_EQ(input_register(ireg::INT_TEMP_OFF).unit(), "°C");
    EXPECT_EQ(input_register(ireg::VCC_MV).unit(), "В");
    EXPECT_EQ(holding_register(hreg::CMD).unit(), "");
    EXPECT_EQ(blank_text(input_register(ireg::INT_TEMP)), "-- °C");
    EXPECT_EQ(blank_text(input_register(ireg::VCC_MV)), "-- В");
    EXPECT_EQ(blank_text(holding_register(hreg::INPUT)), "--");
}

}  // namespace
}  // namespace ttr
