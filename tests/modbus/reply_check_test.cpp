#include <gtest/gtest.h>

#include "hex.h"
#include "modbus/modbus.h"

using namespace ttr;

namespace {

Bytes with_crc(Bytes bytes) {
    append_crc(bytes);
    return bytes;
}

const Bytes kReadTemp = hex("01 04 00 08 00 01 B0 08");
const Bytes kWriteTimeout = hex("01 06 00 04 00 1E 48 03");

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
    const ReplyCheck check = check_reply(c.request, c.reply);
    EXPECT_EQ(check.kind, c.kind);
    EXPECT_EQ(check.ok(), c.kind == ReplyKind::Value || c.kind == ReplyKind::WriteEcho);
    if (check.ok()) {
        EXPECT_EQ(check.value, c.value);
    }
    EXPECT_EQ(check.text(), c.text);
}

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
        CheckCase{"wrong_address", kReadTemp, with_crc(hex("02 04 02 00 19")),
                  ReplyKind::WrongAddress, 0, "ответ с чужого адреса"},
        CheckCase{"wrong_function", kReadTemp, with_crc(hex("01 03 02 00 19")),
                  ReplyKind::WrongFunction, 0, "неверный код функции в ответе"},
        CheckCase{"wrong_byte_count", kReadTemp, with_crc(hex("01 04 04 00 19 00 00")),
                  ReplyKind::WrongByteCount, 0, "неверное число байтов в ответе"},
        CheckCase{"two_replies_run_together", kReadTemp,
                  hex("01 04 02 00 19 78 FA 01 04 02 00 19 78 FA"), ReplyKind::WrongLength, 0,
                  "неверная длина ответа"},
        CheckCase{"bad_crc", kReadTemp, hex("01 04 02 00 19 78 FB"), ReplyKind::BadCrc, 0,
                  "неверная контрольная сумма ответа"},
        CheckCase{"stale_echo_ahead_of_read", kReadTemp,
                  hex("01 06 00 00 00 05 49 C9 01 04 02 00 19 78 FA"), ReplyKind::WrongFunction, 0,
                  "неверный код функции в ответе"},
        CheckCase{"echo_of_other_value", kWriteTimeout, hex("01 06 00 04 00 1F 89 C3"),
                  ReplyKind::EchoMismatch, 0, "эхо записи не совпадает с запросом"},
        CheckCase{"echo_of_other_register", kWriteTimeout, with_crc(hex("01 06 00 05 00 1E")),
                  ReplyKind::EchoMismatch, 0, "эхо записи не совпадает с запросом"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExceptionNames, CarryTheirStandardMeanings) {
    struct {
        int code;
        const char* text;
    } cases[] = {{0x01, "исключение Modbus 01 (недопустимая функция)"},
                 {0x03, "исключение Modbus 03 (недопустимое значение данных)"},
                 {0x04, "исключение Modbus 04 (отказ устройства)"},
                 {0x06, "исключение Modbus 06 (устройство занято)"},
                 {0x0B, "исключение Modbus 0B (целевое устройство шлюза не ответило)"}};
    for (const auto& c : cases) {
        const Bytes reply = with_crc(Bytes{0x01, 0x83, static_cast<std::uint8_t>(c.code)});
        const ReplyCheck check = check_reply(hex("01 03 00 04 00 01 C5 CB"), reply);
        EXPECT_EQ(check.kind, ReplyKind::Exception);
        EXPECT_EQ(check.exception_code, c.code);
        EXPECT_EQ(check.text(), c.text);
    }
}
