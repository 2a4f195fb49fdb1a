/*
 * Checks the Modbus RTU frame code in both directions: requests built from numbers are compared
 * byte for byte with known frames, and replies spelled as hex text go through the value decoders
 * and the separate length, function and CRC tests. The decoders look at length alone, so a caller
 * has to run the function and CRC tests before relying on a decoded value. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include "hex.h"
#include "modbus/modbus.h"

using namespace ttr;

TEST(Crc16, KnownVectors) {
    const std::string check = "123456789";
    EXPECT_EQ(calculate_crc16(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()),
              0x4B37);
    // The CRC is a number here; in a frame its low byte goes first, so 0x0A84 ends this request as
    // 84 0A.
    EXPECT_EQ(calculate_crc16(hex("01 03 00 00 00 01")), 0x0A84);
    EXPECT_EQ(calculate_crc16(Bytes{}), 0xFFFF);
}

struct FrameCase {
    // long long lets values too big for their field, such as 65536, reach the builder uncut.
    long long address, function, reg, count;
    const char* frame;
};

// Keeps test names short in listings.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.frame; }

class RequestFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(RequestFrames, BuildsEightBytesWithCrcLowByteFirst) {
    const auto& c = GetParam();
    const Bytes frame = create_modbus_command(c.address, c.function, c.reg, c.count);
    EXPECT_EQ(frame, hex(c.frame));
}

// For function 6 the last number is the value to write, not a count: 30 goes out as 00 1E, high
// byte first.
INSTANTIATE_TEST_SUITE_P(
    DeviceRequests, RequestFrames,
    ::testing::Values(FrameCase{1, 3, 0, 1, "01 03 00 00 00 01 84 0A"},
                      FrameCase{247, 3, 0, 1, "F7 03 00 00 00 01 90 9C"},
                      FrameCase{1, 3, 2, 1, "01 03 00 02 00 01 25 CA"},
                      FrameCase{1, 3, 3, 1, "01 03 00 03 00 01 74 0A"},
                      FrameCase{1, 4, 0, 1, "01 04 00 00 00 01 31 CA"},
                      FrameCase{1, 4, 8, 1, "01 04 00 08 00 01 B0 08"},
                      FrameCase{1, 3, 8, 1, "01 03 00 08 00 01 05 C8"},
                      FrameCase{1, 6, 8, 1, "01 06 00 08 00 01 C9 C8"},
                      FrameCase{1, 6, 8, 0, "01 06 00 08 00 00 08 08"},
                      FrameCase{1, 6, 4, 30, "01 06 00 04 00 1E 48 03"},
                      FrameCase{1, 3, 4, 1, "01 03 00 04 00 01 C5 CB"},
                      // Values are cut to 16 bits in two's complement.
                      FrameCase{1, 6, 4, -1, "01 06 00 04 FF FF C9 BB"},
                      FrameCase{1, 6, 4, 65536, "01 06 00 04 00 00 C8 0B"},
                      FrameCase{1, 6, 0, 5, "01 06 00 00 00 05 49 C9"},
                      FrameCase{1, 6, 1, 192, "01 06 00 01 00 C0 D8 5A"},
                      FrameCase{1, 6, 2, 1, "01 06 00 02 00 01 E9 CA"},
                      FrameCase{1, 6, 3, 2, "01 06 00 03 00 02 F8 0B"}));

TEST(RequestFrameFields, CutsRegisterAndCountToLow16Bits) {
    struct {
        long long value;
        std::uint8_t hi, lo;
    } cases[] = {{-1, 0xFF, 0xFF}, {-32768, 0x80, 0x00}, {65535, 0xFF, 0xFF},
                 {65536, 0x00, 0x00}, {70000, 0x11, 0x70}, {300, 0x01, 0x2C}};
    for (const auto& c : cases) {
        // The same value fills register and count, so one frame shows both cuts: 70000 is 0x11170,
        // and its low 16 bits give 11 70 in bytes 2-3 and again in 4-5.
        const Bytes frame = create_modbus_command(1, 6, c.value, c.value);
        EXPECT_EQ(frame[2], c.hi) << c.value;
        EXPECT_EQ(frame[3], c.lo) << c.value;
        EXPECT_EQ(frame[4], c.hi) << c.value;
        EXPECT_EQ(frame[5], c.lo) << c.value;
    }
}

// Unlike register and count, the address is not cut: 256 would turn into 0, the Modbus broadcast
// address. Both ends of the byte range, 0 and 255, are accepted.
TEST(RequestFrameFields, RefusesAddressOrFunctionOutsideOneByte) {
    EXPECT_THROW(create_modbus_command(256, 3, 0, 1), FrameError);
    EXPECT_THROW(create_modbus_command(-1, 3, 0, 1), FrameError);
    EXPECT_THROW(create_modbus_command(1, 256, 0, 1), FrameError);
    EXPECT_THROW(create_modbus_command(1, -1, 0, 1), FrameError);
    EXPECT_NO_THROW(create_modbus_command(0, 255, 0, 1));
    try {
        create_modbus_command(300, 6, 0, 1);
    } catch (const FrameError& e) {
        EXPECT_NE(std::string(e.what()).find("300"), std::string::npos);
    }
}

TEST(HexText, UpperCaseTwoDigitsNoSeparators) {
    EXPECT_EQ(to_hex(hex("01 04 00 08 00 01 b0 08")), "010400080001B008");
    EXPECT_EQ(to_hex(Bytes{0x00, 0x0A, 0xFF}), "000AFF");
    EXPECT_EQ(to_hex(Bytes{}), "");
}

// Bytes 3 and 4, counted from 0, form the value high byte first. Temperatures are signed: FF FB is
// 65531, and 65531 - 65536 = -5.
TEST(Decoders, TakeBytesThreeAndFourAfterTheLengthTestOnly) {
    EXPECT_EQ(parse_temperature_response(hex("01 04 02 00 19 78 FA")), 25);
    EXPECT_EQ(parse_temperature_response(hex("01 04 02 FF FB B9 43")), -5);
    EXPECT_EQ(parse_protection_temperature_response(hex("01 04 02 FF F6 00 00")), -10);
    EXPECT_EQ(parse_single_register_response(hex("01 04 02 FF FB B9 43")), 65531);
    EXPECT_EQ(parse_parity_response(hex("01 03 02 00 01 79 84")), 1);
    EXPECT_EQ(parse_stop_bits_response(hex("01 03 02 00 05 00 00")), 5);
    EXPECT_EQ(parse_channel_status_response(hex("01 03 02 00 01 79 84")), 1);
    // The extractors alone cannot tell an exception reply from a value.
    EXPECT_EQ(parse_single_register_response(hex("01 84 02 C2 C1")), 49857);
    EXPECT_EQ(parse_temperature_response(hex("01 84 02 C2 C1")), -15679);
    // Two stray bytes shift the frame, so bytes 3 and 4 are 04 02, which is 1026, and not the 26
    // in 00 1A.
    EXPECT_EQ(parse_single_register_response(hex("00 19 01 04 02 00 1A 00 00")), 1026);

    // With four bytes or fewer there is no byte 4, so the decoders return an empty optional
    // instead of half a value.
    for (const char* short_reply : {"", "01", "01 04 02 00"}) {
        EXPECT_FALSE(parse_single_register_response(hex(short_reply))) << short_reply;
        EXPECT_FALSE(parse_voltage_response(hex(short_reply))) << short_reply;
        EXPECT_FALSE(parse_temperature_response(hex(short_reply))) << short_reply;
    }
}

TEST(Voltage, RoundsTheDoubleCorrectlyAndDropsAFinalZero) {
    struct {
        int millivolts;
        double volts;
        const char* text;
    } cases[] = {{0, 0.0, "0.0"},       {999, 1.0, "1.0"},      {1005, 1.0, "1.0"},
                 {12000, 12.0, "12.0"}, {3300, 3.3, "3.3"},     {12345, 12.35, "12.35"},
                 {12350, 12.35, "12.35"}, {2675, 2.67, "2.67"}, {125, 0.12, "0.12"},
                 {65535, 65.53, "65.53"}, {65526, 65.53, "65.53"}};
    // Rounding works on the stored double: 2.675 is held slightly below its decimal value and
    // gives 2.67, 12.345 slightly above and gives 12.35. 0.125 is held exactly, and the tie goes
    // to the even digit, 0.12.
    for (const auto& c : cases) {
        const double volts = millivolts_to_volts(c.millivolts);
        EXPECT_DOUBLE_EQ(volts, c.volts) << c.millivolts;
        EXPECT_EQ(format_voltage(volts), c.text) << c.millivolts;
    }
    EXPECT_DOUBLE_EQ(*parse_voltage_response(hex("01 04 02 30 3E 2C E0")), 12.35);
}

TEST(ReplyTests, LengthFunctionAndCrc) {
    const Bytes good = hex("01 03 02 00 01 79 84");
    EXPECT_TRUE(passes_length_test(good));
    EXPECT_TRUE(passes_function_test(good, 3));
    EXPECT_TRUE(passes_crc_test(good));

    Bytes broken = good;
    // Flips one bit in the CRC's high byte, which the length and function tests do not look at.
    broken.back() ^= 0x01;
    EXPECT_TRUE(passes_length_test(broken));
    EXPECT_TRUE(passes_function_test(broken, 3));
    EXPECT_FALSE(passes_crc_test(broken));

    EXPECT_FALSE(passes_length_test(hex("01 03 02 00")));
    // An exception reply has the function's top bit set, 0x83 for 3, and so fails the comparison.
    EXPECT_FALSE(passes_function_test(hex("01 83 02 C0 F1"), 3));
    EXPECT_TRUE(passes_function_test(hex("01 06 00 04 00 1E 48 03"), 6));
}
