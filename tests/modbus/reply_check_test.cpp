/*
 * These tests check how a run of received bytes is judged against the Modbus request it should
 * answer. A table of cases goes through one parameterised body, which compares the kind, the value
 * and the operator's text; further tests build read requests and replies of several registers, and
 * exception replies for a range of codes. The helpers add a CRC or join runs, so that a case can
 * carry one chosen fault and be otherwise well formed.
 */
#include <gtest/gtest.h>

#include "hex.h"
#include "modbus/modbus.h"

using namespace ttr;

namespace {

// Works on its own copy and returns it with the CRC appended. Cases with a wrong address, function
// or byte count use it so that a bad checksum cannot be the reason for the refusal.
Bytes with_crc(Bytes bytes) {
    append_crc(bytes);
    return bytes;
}

// Joins two runs, for example the request's own echo and the reply that follows it on the line.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Address 1, function 4, one register from address 8, then the CRC with its low byte first. A full
// reply takes 7 bytes: address, function, byte count, two data bytes and two of CRC.
const Bytes kReadTemp = hex("01 04 00 08 00 01 B0 08");
// Function 6 writes 0x001E, which is 30, to register 4. A device confirms such a write by sending
// the same eight bytes back, so this constant also serves as the correct reply.
const Bytes kWriteTimeout = hex("01 06 00 04 00 1E 48 03");

// The name becomes part of the test's name, so it must be unique within its group and consist of
// letters, digits and underscores. The expected value is compared just for accepted replies; for
// the others the test body demands 0 whatever the case holds.
struct CheckCase {
    const char* name;
    Bytes request;
    Bytes reply;
    ReplyKind kind;
    int value;
    const char* text;
};

// Keeps test names short in listings.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

class FullReplyCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(FullReplyCheck, ClassifiesTheReply) {
    const auto& c = GetParam();
    // The whole run is judged, not the first reply found in it. A leading echo of the request is
    // set aside and the rest judged by itself, so an echo followed by 01 04 02 00 is too short. A
    // write request seen once is its confirmation, and seen twice is an echo before the reply. Two
    // valid read replies, 85 and then 25, are both refused, since either could be the late one. A
    // write echo ahead of a read reply counts merely as extra bytes, because it cannot answer a
    // read.
    const ReplyCheck check = check_reply(c.request, c.reply);
    EXPECT_EQ(check.kind, c.kind);
    // An exception reply is well formed and has a valid CRC, but it is still not ok: it carries no
    // register value.
    EXPECT_EQ(check.ok(), c.kind == ReplyKind::Value || c.kind == ReplyKind::WriteEcho);
    if (check.ok()) {
        EXPECT_EQ(check.value, c.value);
    } else {
        // A refused run gives no value even when a right reply sits inside it: FF 01 04 02 00 19
        // 78 FA FF contains 25 and still yields 0.
        EXPECT_EQ(check.value, 0);
        EXPECT_TRUE(check.registers.empty());
    }
    EXPECT_EQ(check.text(), c.text);
}

// Register values are unsigned, so FF FB is 65531 and not -5. An exception answers with the
// request's function plus 0x80: 04 becomes 84 and 06 becomes 86. Four bytes are too short to
// judge, while six of the expected seven are an incomplete reply. In the last case the first seven
// bytes fail their CRC, so the eighth is not reported as an extra byte after a reply; the length
// of the run is what is wrong.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, FullReplyCheck,
    ::testing::Values(
        CheckCase{"value", kReadTemp, hex("01 04 02 00 19 78 FA"), ReplyKind::Value, 25,
                  "ответ корректен"},
        CheckCase{"negative_as_unsigned", kReadTemp, hex("01 04 02 FF FB B9 43"), ReplyKind::Value,
                  65531, "ответ корректен"},
        CheckCase{"echo", kWriteTimeout, kWriteTimeout, ReplyKind::WriteEcho, 30,
                  "запись подтверждена"},
        CheckCase{"exception", hex("01 04 00 07 00 01 80 0B"), hex("01 84 02 C2 C1"),
                  ReplyKind::Exception, 0, "исключение Modbus 02 (недопустимый адрес данных)"},
        CheckCase{"write_exception", kWriteTimeout, hex("01 86 02 C3 A1"), ReplyKind::Exception, 0,
                  "исключение Modbus 02 (недопустимый адрес данных)"},
        CheckCase{"empty", kReadTemp, Bytes{}, ReplyKind::Empty, 0, "нет ответа"},
        CheckCase{"too_short", kReadTemp, hex("01 04 02 00"), ReplyKind::TooShort, 0,
                  "ответ слишком короткий"},
        CheckCase{"cut_read", kReadTemp, hex("01 04 02 00 19 78"), ReplyKind::Incomplete, 0,
                  "ответ неполный"},
        CheckCase{"cut_echo", kWriteTimeout, hex("01 06 00 04 00 1E 48"), ReplyKind::Incomplete, 0,
                  "ответ неполный"},
        CheckCase{"wrong_address", kReadTemp, with_crc(hex("02 04 02 00 19")),
                  ReplyKind::WrongAddress, 0, "ответ с чужого адреса"},
        CheckCase{"wrong_function", kReadTemp, with_crc(hex("01 03 02 00 19")),
                  ReplyKind::WrongFunction, 0, "неверный код функции в ответе"},
        CheckCase{"wrong_byte_count", kReadTemp, with_crc(hex("01 04 04 00 19 00 00")),
                  ReplyKind::WrongByteCount, 0, "неверное число байтов в ответе"},
        CheckCase{"bad_crc", kReadTemp, hex("01 04 02 00 19 78 FB"), ReplyKind::BadCrc, 0,
                  "неверная контрольная сумма ответа"},
        CheckCase{"echo_of_other_value", kWriteTimeout, hex("01 06 00 04 00 1F 89 C3"),
                  ReplyKind::EchoMismatch, 0, "эхо записи не совпадает с запросом"},
        CheckCase{"echo_of_other_register", kWriteTimeout, with_crc(hex("01 06 00 05 00 1E")),
                  ReplyKind::EchoMismatch, 0, "эхо записи не совпадает с запросом"},
        CheckCase{"wrong_crc_with_a_tail", kReadTemp, hex("01 04 02 00 19 78 FB 00"),
                  ReplyKind::WrongLength, 0, "неверная длина ответа"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs that hold the right reply among other bytes are refused, and the
// reason names what is in the run rather than a fault of the reply itself.
INSTANTIATE_TEST_SUITE_P(
    RunsAroundAReply, FullReplyCheck,
    ::testing::Values(
        CheckCase{"two_replies_run_together", kReadTemp,
                  hex("01 04 02 00 19 78 FA 01 04 02 00 19 78 FA"), ReplyKind::TwoReplies, 0,
                  "два ответа подряд"},
        CheckCase{"late_reply_then_own", kReadTemp,
                  hex("01 04 02 00 55 79 0F 01 04 02 00 19 78 FA"), ReplyKind::TwoReplies, 0,
                  "два ответа подряд"},
        CheckCase{"stale_tail_before", kReadTemp, hex("00 19 01 04 02 00 19 78 FA"),
                  ReplyKind::ExtraBefore, 0, "лишние байты перед ответом"},
        CheckCase{"noise_before", kReadTemp, hex("FF 00 A5 01 04 02 00 19 78 FA"),
                  ReplyKind::ExtraBefore, 0, "лишние байты перед ответом"},
        CheckCase{"stale_echo_ahead_of_read", kReadTemp,
                  hex("01 06 00 00 00 05 49 C9 01 04 02 00 19 78 FA"), ReplyKind::ExtraBefore, 0,
                  "лишние байты перед ответом"},
        CheckCase{"noise_before_exception", kReadTemp, hex("00 01 84 02 C2 C1"),
                  ReplyKind::ExtraBefore, 0, "лишние байты перед ответом"},
        CheckCase{"bytes_after", kReadTemp, hex("01 04 02 00 19 78 FA 00 00"),
                  ReplyKind::ExtraAfter, 0, "лишние байты после ответа"},
        CheckCase{"echo_then_bytes", kWriteTimeout, hex("01 06 00 04 00 1E 48 03 FF"),
                  ReplyKind::ExtraAfter, 0, "лишние байты после ответа"},
        CheckCase{"bytes_around", kReadTemp, hex("FF 01 04 02 00 19 78 FA FF"),
                  ReplyKind::ExtraAround, 0, "лишние байты до и после ответа"},
        CheckCase{"local_echo_then_value", kReadTemp,
                  hex("01 04 00 08 00 01 B0 08 01 04 02 00 19 78 FA"), ReplyKind::EchoBeforeReply,
                  0, "эхо запроса перед ответом"},
        CheckCase{"local_echo_then_exception", kReadTemp,
                  hex("01 04 00 08 00 01 B0 08") + with_crc(hex("01 84 06")),
                  ReplyKind::EchoBeforeReply, 0, "эхо запроса перед ответом"},
        CheckCase{"local_echo_then_write_echo", kWriteTimeout, kWriteTimeout + kWriteTimeout,
                  ReplyKind::EchoBeforeReply, 0, "эхо запроса перед ответом"},
        CheckCase{"local_echo_alone", kReadTemp, kReadTemp, ReplyKind::EchoOnly, 0,
                  "только эхо запроса"},
        CheckCase{"local_echo_then_cut_reply", kReadTemp, kReadTemp + hex("01 04 02 00"),
                  ReplyKind::TooShort, 0, "ответ слишком короткий"},
        CheckCase{"local_echo_then_bad_crc", kReadTemp, kReadTemp + hex("01 04 02 00 19 78 FB"),
                  ReplyKind::BadCrc, 0, "неверная контрольная сумма ответа"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// A read reply carrying `values`, with its CRC.
Bytes read_reply(std::uint8_t function, const std::vector<int>& values) {
    // The byte count is a single byte, so it holds the true length for up to 127 values.
    Bytes reply{0x01, function, static_cast<std::uint8_t>(2 * values.size())};
    for (int v : values) {
        // Registers travel high byte first: 25 is sent as 00 19.
        reply.push_back(static_cast<std::uint8_t>(v >> 8));
        reply.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    return with_crc(reply);
}

}  // namespace

TEST(ReadOfSeveralRegisters, ExpectsTwoBytesPerRegisterAsked) {
    // The count is what the request asks for and the values are what the reply carries. Asking for
    // nothing, or for one register more than a frame holds, is refused even though the reply
    // matches the request.
    const struct {
        const char* name;
        int count;
        std::vector<int> reply_values;
        ReplyKind kind;
    } cases[] = {
        {"one register", 1, {25}, ReplyKind::Value},
        {"two registers", 2, {25, 0xFFFF}, ReplyKind::Value},
        {"the most a frame holds", kMaxReadCount, std::vector<int>(kMaxReadCount, 7), ReplyKind::Value},
        {"one register for two asked", 2, {25}, ReplyKind::WrongByteCount},
        {"two registers for one asked", 1, {25, 26}, ReplyKind::WrongByteCount},
        {"nothing for nothing asked", 0, {}, ReplyKind::WrongByteCount},
        {"more than a frame holds", kMaxReadCount + 1, std::vector<int>(kMaxReadCount + 1, 7),
         ReplyKind::WrongByteCount},
    };
    for (const auto& c : cases) {
        const Bytes request = create_modbus_command(1, 3, 0, c.count);
        const ReplyCheck check = check_reply(request, read_reply(3, c.reply_values));
        EXPECT_EQ(check.kind, c.kind) << c.name;
        if (c.kind == ReplyKind::Value) {
            EXPECT_EQ(check.registers, c.reply_values) << c.name;
            // For a read of several registers the single value is the first of them.
            EXPECT_EQ(check.value, c.reply_values.front()) << c.name;
        } else {
            EXPECT_TRUE(check.registers.empty()) << c.name;
            EXPECT_EQ(check.value, 0) << c.name;
        }
    }
    // A cut multi-register reply is incomplete, not of a wrong byte count.
    Bytes cut = read_reply(3, {25, 26});
    // The full reply has 3 + 4 + 2 = 9 bytes; the cut takes off the CRC. Seven bytes is also the
    // full length of a one-register reply, so length alone cannot tell the cases apart. The byte
    // count of 4 agrees with the two registers asked for, which makes the reply incomplete.
    cut.resize(7);
    EXPECT_EQ(check_reply(create_modbus_command(1, 3, 0, 2), cut).kind, ReplyKind::Incomplete);
}

TEST(ExceptionNames, CarryTheirStandardMeanings) {
    // The text shows the code as two hexadecimal digits, so 0x0B appears as 0B and not as 11.
    struct {
        int code;
        const char* text;
    } cases[] = {{0x01, "исключение Modbus 01 (недопустимая функция)"},
                 {0x03, "исключение Modbus 03 (недопустимое значение данных)"},
                 {0x04, "исключение Modbus 04 (отказ устройства)"},
                 {0x06, "исключение Modbus 06 (устройство занято)"},
                 {0x0B, "исключение Modbus 0B (целевое устройство шлюза не ответило)"}};
    for (const auto& c : cases) {
        // 0x83 is function 3 with 0x80 added, matching the function of the request below.
        const Bytes reply = with_crc(Bytes{0x01, 0x83, static_cast<std::uint8_t>(c.code)});
        const ReplyCheck check = check_reply(hex("01 03 00 04 00 01 C5 CB"), reply);
        EXPECT_EQ(check.kind, ReplyKind::Exception);
        EXPECT_EQ(check.exception_code, c.code);
        EXPECT_EQ(check.text(), c.text);
    }
}
