/*
 * Presses the window's parameter buttons with the simulator on the other end of the port, and
 * checks the log, the result label and the device's registers. Values travel from the input fields
 * through parsing and a range check into a Modbus write, whose echo decides between success and
 * failure. Reads go the other way, into the label. A table of typed texts fixes what counts as a
 * number, and the later tests cover refused values, faulty or absent replies and an address that
 * cannot be sent. The checks directly follow the click, so an operation has to be finished when
 * click() returns.
 */
#include <QLabel>
#include <QPushButton>

#include "connected_fixture.h"
#include "modbus/registers.h"

using namespace std::chrono_literals;
using ttr::sim::FaultRule;
namespace fault = ttr::sim::fault;

namespace {

// Adds the steps of an operator's write to the connected window. Both fields are set before the
// click, because the operation takes the name and the value from them.
class Parameters : public Connected {
protected:
    void send(const QString& param, const QString& value) {
        app->widgets().param_var.set(param);
        app->widgets().param_value_var.set(value);
        app->widgets().param_send_btn->click();
    }
};

TEST_F(Parameters, SendWritesTheValueAndChecksTheEcho) {
    send(QStringLiteral("NHWD_TIMEOUT_S"), QStringLiteral("30"));
    // The frame is address 01, function 06, register 0004, value 001E = 30, then the CRC. A device
    // confirms a single-register write by repeating the request, so the two hex texts are equal.
    EXPECT_EQ(log_messages(), (QStringList{"📤 Отправка параметра NHWD_TIMEOUT_S = 30...",
                                           "📤 Отправлена команда: 01060004001E4803",
                                           "📥 Получен ответ: 01060004001E4803",
                                           "✅ Параметр NHWD_TIMEOUT_S успешно установлен"}));
    EXPECT_EQ(sim->holding(ttr::hreg::NHWD_TIMEOUT_S), 30);
}

TEST_F(Parameters, GetShowsTheValueInTheResultLabel) {
    sim->set_holding(ttr::hreg::NHWD_TIMEOUT_S, 30);
    app->widgets().param_var.set(QStringLiteral("NHWD_TIMEOUT_S"));
    app->widgets().param_get_btn->click();
    // Function 03 asks for one register starting at 0004. The reply carries a byte count of 02 and
    // then 001E = 30.
    EXPECT_EQ(log_messages(), (QStringList{"📥 Запрос параметра NHWD_TIMEOUT_S...",
                                           "📤 Отправлена команда: 010300040001C5CB",
                                           "📥 Получен ответ: 010302001E384C",
                                           "📊 Параметр NHWD_TIMEOUT_S: 30"}));
    EXPECT_EQ(app->widgets().param_result_label->text(), "NHWD_TIMEOUT_S: 30");

    // The largest register value, which has to be shown unsigned, as 65535 and not as -1.
    sim->set_holding(ttr::hreg::CMD, 65535);
    app->widgets().param_var.set(QStringLiteral("CMD"));
    app->widgets().param_get_btn->click();
    EXPECT_EQ(app->widgets().param_result_label->text(), "CMD: 65535");
}

// One typed text and its outcome. With a frame, line is the announcement that comes before it in
// the log; without one, line is the refusal and the whole log.
struct ValueCase {
    const char* text;
    const char* line;   // the line after the guard; "" when the value is sent
    const char* frame;  // the frame sent, or nullptr
};

// Keeps test names short in listings.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << "value \"" << c.text << "\""; }

// A separate fixture, so that the table runs with its parameter while the plain tests stay on
// Parameters.
class ValueTexts : public Parameters, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueTexts, AreReadAsWholeNumbersInTheRegistersRange) {
    const ValueCase& c = GetParam();
    send(QStringLiteral("DO_MODE"), QString::fromUtf8(c.text));
    const QStringList log = log_messages();
    // Stops here on an empty log, because log[0] below would be out of range.
    ASSERT_FALSE(log.isEmpty());
    if (c.frame) {
        EXPECT_EQ(log[0], c.line);
        // value(1) gives an empty string if the frame line is absent, so the comparison fails
        // cleanly.
        EXPECT_EQ(log.value(1), QStringLiteral("📤 Отправлена команда: ") + c.frame);
    } else {
        // A refusal has to come before any traffic: a single line in the log and no request at the
        // simulator.
        EXPECT_EQ(log, QStringList{c.line});
        EXPECT_TRUE(sim->received().empty());
    }
}

// Outer spaces, a plus sign, leading zeros and underscores between digits are accepted: "1_000" is
// sent as 03E8 = 1000. Inner spaces, fractions, hex and exponents are not, and the message quotes
// the text already trimmed. The twenty nines exceed even 64 bits, yet must be reported as out of
// range and not as something other than a number.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueTexts,
    ::testing::Values(
        ValueCase{"", "⚠️ Введите значение параметра", nullptr},
        ValueCase{"   ", "⚠️ Введите значение параметра", nullptr},
        ValueCase{"  42 ", "📤 Отправка параметра DO_MODE = 42...", "01060006002AE814"},
        ValueCase{"+007", "📤 Отправка параметра DO_MODE = 7...", "0106000600072809"},
        ValueCase{"1_000", "📤 Отправка параметра DO_MODE = 1000...", "0106000603E86975"},
        ValueCase{"0", "📤 Отправка параметра DO_MODE = 0...", "01060006000069CB"},
        ValueCase{"65535", "📤 Отправка параметра DO_MODE = 65535...", "01060006FFFF687B"},
        ValueCase{"abc", "❌ Некорректное значение параметра: \"abc\" не целое число", nullptr},
        ValueCase{"1.5", "❌ Некорректное значение параметра: \"1.5\" не целое число", nullptr},
        ValueCase{"0x10", "❌ Некорректное значение параметра: \"0x10\" не целое число", nullptr},
        ValueCase{"1e3", "❌ Некорректное значение параметра: \"1e3\" не целое число", nullptr},
        ValueCase{" 1 000 ", "❌ Некорректное значение параметра: \"1 000\" не целое число", nullptr},
        // Outside the register's 16 bits: refused, neither cut nor written
        // as two's complement (-1 went out as FF FF and was "set").
        ValueCase{"-1", "❌ Некорректное значение параметра: \"-1\" вне диапазона, допустимо 0–65535", nullptr},
        ValueCase{"-32768", "❌ Некорректное значение параметра: \"-32768\" вне диапазона, допустимо 0–65535",
                  nullptr},
        ValueCase{"70000", "❌ Некорректное значение параметра: \"70000\" вне диапазона, допустимо 0–65535", nullptr},
        ValueCase{"65536", "❌ Некорректное значение параметра: \"65536\" вне диапазона, допустимо 0–65535", nullptr},
        ValueCase{"99999999999999999999",
                  "❌ Некорректное значение параметра: \"99999999999999999999\" вне диапазона, допустимо 0–65535",
                  nullptr}));

TEST_F(Parameters, ANegativeTimeoutIsRefusedAndTheRegisterKeepsItsValue) {
    // A known value to compare with afterwards. Cut to 16 bits, -5 would be 65531, a very long
    // timeout.
    sim->set_holding(ttr::hreg::NHWD_TIMEOUT_S, 30);
    send(QStringLiteral("NHWD_TIMEOUT_S"), QStringLiteral("-5"));
    EXPECT_EQ(log_messages(),
              QStringList{"❌ Некорректное значение параметра: \"-5\" вне диапазона, допустимо 0–65535"});
    EXPECT_TRUE(sim->received().empty());
    EXPECT_EQ(sim->holding(ttr::hreg::NHWD_TIMEOUT_S), 30);
}

TEST_F(Parameters, RefusedOrMismatchedWritesAreNotReportedAsDone) {
    // Cut{4} leaves four of the echo's eight bytes. A write reports this as a failure, while a
    // register read cut to the same length just logs the bytes.
    const std::pair<ttr::sim::Fault, const char*> cases[] = {
        {fault::Exception{2}, "❌ Ошибка установки параметра: исключение Modbus 02 (недопустимый адрес данных)"},
        {fault::BadCrc{}, "❌ Ошибка установки параметра: неверная контрольная сумма ответа"},
        {fault::Cut{4}, "❌ Ошибка установки параметра: ответ слишком короткий"},
    };
    for (const auto& [f, line] : cases) {
        // The log and the rules are emptied on each pass, so a case meets its own fault and its
        // line is not mistaken for an earlier one.
        clear_log_text();
        sim->clear_faults();
        sim->add_fault(FaultRule{f});
        send(QStringLiteral("CMD"), QStringLiteral("5"));
        EXPECT_EQ(log_messages().back(), line);
    }
}

TEST_F(Parameters, ExceptionToGetKeepsTheLabel) {
    sim->add_fault(FaultRule{fault::Exception{2}});
    app->widgets().param_get_btn->click();
    EXPECT_EQ(log_messages().back(),
              "❌ Ошибка получения параметра: исключение Modbus 02 (недопустимый адрес данных)");
    // The label still has its starting text, as a failed read must not overwrite it.
    EXPECT_EQ(app->widgets().param_result_label->text(), "Параметр: --");
}

TEST_F(Parameters, ASilentDeviceLeavesTwoLinesEach) {
    // Added once, and it has to silence both the write and the read below.
    sim->add_fault(FaultRule{fault::Silence{}});
    send(QStringLiteral("CMD"), QStringLiteral("5"));
    // A completed write leaves four lines. Without a reply there is neither a received frame nor a
    // result line.
    EXPECT_EQ(log_messages().size(), 2);
    clear_log_text();
    app->widgets().param_get_btn->click();
    EXPECT_EQ(log_messages().size(), 2);
}

TEST_F(Parameters, AnAddressThatCannotBeFramedIsASendFailure) {
    // A Modbus address is one byte, so 300 cannot be put into a frame.
    app->state().device_address = 300;
    send(QStringLiteral("CMD"), QStringLiteral("5"));
    const QStringList log = log_messages();
    // The failure directly follows the announcement, with no frame line between them. The exact
    // size also makes log[0] and log[1] valid.
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], "📤 Отправка параметра CMD = 5...");
    EXPECT_TRUE(log[1].startsWith("❌ Ошибка отправки параметра: ")) << log[1].toStdString();
    clear_log_text();
    app->widgets().param_get_btn->click();
    EXPECT_TRUE(log_messages().value(1).startsWith("❌ Ошибка получения параметра: "));
}

}  // namespace
