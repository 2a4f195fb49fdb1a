/*
 * These tests pin down the register map: the names and addresses of the registers, the lists drawn
 * from it, and the conversions between register codes and the texts shown to the operator. Each
 * test calls plain functions or walks constant tables, so no device or window is needed, and the
 * tests share no state and can run in any order. Lists are compared whole, which makes their order
 * part of what is checked.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "modbus/numbers.h"
#include "modbus/registers.h"

using namespace ttr;

TEST(RegisterMap, NamesAllTwentyTwoRegisters) {
    // Both arrays are in address order, because the loops below use the index as the register
    // address: "INPUT" stands at index 8, "VCC_MV" at 11.
    const char* holding[] = {"MB_ADDR", "UART_BAUD", "UART_PARITY", "UART_STOP_BITS",
                             "NHWD_TIMEOUT_S", "NHWD_SAFE_STATE", "DO_MODE", "CMD", "INPUT"};
    const char* input[] = {"BARCODE_LO", "BARCODE_HI", "FW_TIME_LO", "FW_TIME_HI",
                           "MAX_RESP_DELAY_MS", "SYS_STATUS", "MB_LAST_ERROR", "MB_ERROR_CNT",
                           "INT_TEMP", "INT_TEMP_OFF", "INT_TEMP_ON", "VCC_MV", "FUNC_STATUS"};
    for (int i = 0; i < hreg::kCount; ++i) EXPECT_EQ(holding_register_name(i), holding[i]);
    for (int i = 0; i < ireg::kCount; ++i) EXPECT_EQ(input_register_name(i), input[i]);
    // Nine is one past the last holding register and -1 lies below the first input register; both
    // give an empty name.
    EXPECT_EQ(holding_register_name(9), "");
    EXPECT_EQ(input_register_name(-1), "");
    EXPECT_EQ(hreg::INPUT, 8);
    EXPECT_EQ(ireg::VCC_MV, 11);
}

TEST(RegisterMap, ParameterNamesMapToHoldingRegisters) {
    EXPECT_EQ(parameter_register("NHWD_TIMEOUT_S"), 4);
    EXPECT_EQ(parameter_register("NHWD_SAFE_STATE"), 5);
    EXPECT_EQ(parameter_register("DO_MODE"), 6);
    EXPECT_EQ(parameter_register("CMD"), 7);
    // INPUT and MB_ADDR are holding registers too, at addresses 8 and 0, yet they are not accepted
    // as parameter names.
    EXPECT_FALSE(parameter_register("INPUT"));
    EXPECT_FALSE(parameter_register("MB_ADDR"));
}

// The uses drawn from the map: the window's read buttons, which reads of a
// pass log nothing, and the lists that messages and help texts spell out.
TEST(RegisterMap, ButtonsQuietReadsAndListsDrawnFromIt) {
    std::vector<std::string_view> captions;
    for (const Register* reg : kReadButtonRegisters) captions.push_back(reg->caption);
    EXPECT_EQ(captions, (std::vector<std::string_view>{"INT_TEMP", "INT_TEMP_OFF", "VCC_MV", "Статус INPUT",
                                                       "SYS_STATUS", "MB_ERROR_CNT", "INT_TEMP_ON", "FUNC_STATUS",
                                                       "MB_LAST_ERROR"}));
    std::vector<std::string_view> quiet;
    for (const Register* reg : kPassRegisters) {
        if (reg->quiet) {
            quiet.push_back(reg->name);
        } else {
            EXPECT_GT(reg->button, 0) << reg->name;  // a logged read is one of the window's buttons
        }
    }
    EXPECT_EQ(quiet, (std::vector<std::string_view>{"INT_TEMP", "VCC_MV", "INPUT", "NHWD_TIMEOUT_S",
                                                    "NHWD_SAFE_STATE", "DO_MODE", "CMD"}));
    EXPECT_EQ(channel_register().name, "INPUT");
    EXPECT_EQ(input_register(ireg::VCC_MV).unit(), "В");
    EXPECT_EQ(parameter_names(), "NHWD_TIMEOUT_S, NHWD_SAFE_STATE, DO_MODE, CMD");
    // The argument replaces just the last separator; the earlier ones stay ", ".
    EXPECT_EQ(parameter_names(" или "), "NHWD_TIMEOUT_S, NHWD_SAFE_STATE, DO_MODE или CMD");
    EXPECT_EQ(joined(kDeviceBaudrates, ", "), "9600, 19200, 38400, 57600, 115200");
    EXPECT_EQ(joined(kDeviceBaudrates, "|"), "9600|19200|38400|57600|115200");
    EXPECT_EQ(joined({}, ", "), "");
}

TEST(MaskTexts, PowerAndInternal) {
    // A lone bit 0 or bit 4 is named, while both together (1 + 16 = 17) fall back to the plain
    // number.
    const std::pair<int, const char*> power[] = {
        {0, "0"}, {1, "bit[00]"}, {16, "bit[04]"}, {17, "17"}, {65535, "65535"}};
    for (const auto& [value, text] : power) EXPECT_EQ(format_power_mask(value), text) << value;

    // The low two bits are shown as a number and bit 4 is added as a suffix: 18 is 16 + 2, so
    // "2+bit[04]". A value with other bits set, such as 20 (16 + 4) or 272 (256 + 16), is printed
    // in decimal.
    const std::pair<int, const char*> internal[] = {
        {0, "0"}, {1, "1"}, {3, "3"}, {16, "0+bit[04]"}, {17, "1+bit[04]"}, {18, "2+bit[04]"},
        {19, "3+bit[04]"}, {20, "20"}, {272, "272"}};
    for (const auto& [value, text] : internal) EXPECT_EQ(format_internal_mask(value), text) << value;
}

TEST(Codes, BaudParityStopBits) {
    // The code is the rate divided by 100, so 115200 becomes 1152.
    const std::pair<long long, int> bauds[] = {
        {9600, 96}, {19200, 192}, {38400, 384}, {57600, 576}, {115200, 1152}};
    for (const auto& [rate, code] : bauds) EXPECT_EQ(baud_code(rate), code);

    EXPECT_EQ(parity_code_from_text("Нет"), 0);
    EXPECT_EQ(parity_code_from_text("Четность"), 1);
    EXPECT_EQ(parity_code_from_text("Нечетность"), 2);
    // Unknown text falls back to a default code, 0 for parity and 1 for stop bits. The reverse
    // direction has no such default: an unknown code is shown with its number.
    EXPECT_EQ(parity_code_from_text("что-то"), 0);
    EXPECT_EQ(stop_bits_code_from_text("1"), 1);
    EXPECT_EQ(stop_bits_code_from_text("2"), 2);
    EXPECT_EQ(stop_bits_code_from_text(""), 1);

    EXPECT_EQ(parity_text_from_code(0), "Нет");
    EXPECT_EQ(parity_text_from_code(1), "Четность");
    EXPECT_EQ(parity_text_from_code(2), "Нечетность");
    EXPECT_EQ(parity_text_from_code(3), "Неизвестно (3)");
    EXPECT_EQ(stop_bits_text_from_code(1), "1");
    EXPECT_EQ(stop_bits_text_from_code(2), "2");
    EXPECT_EQ(stop_bits_text_from_code(0), "Неизвестно (0)");
    EXPECT_EQ(stop_bits_text_from_code(5), "Неизвестно (5)");
}

TEST(ChannelState, OnlyOneIsOpen) {
    EXPECT_TRUE(channel_is_open(1));
    // The test is for equality with 1, not for a set bit: 65535 has its lowest bit set and still
    // counts as closed.
    for (int value : {0, 2, 65535}) EXPECT_FALSE(channel_is_open(value)) << value;
}
