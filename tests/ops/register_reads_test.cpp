/*
 * Presses the window's read buttons against the simulator and checks the log lines and the value
 * label that result. A table describes each button with its register, frames and texts, and three
 * parameterised tests run every row through a good reply, silence and an exception. The remaining
 * tests take single buttons or methods through short, corrupt and late replies, a missing
 * connection and a call from another thread. Throughout, a reading that fails must leave its label
 * as it was.
 */
#include <QLabel>
#include <QPushButton>
#include <thread>

#include "connected_fixture.h"
#include "modbus/registers.h"

using namespace std::chrono_literals;
using ttr::sim::FaultRule;
namespace fault = ttr::sim::fault;

namespace {

// Everything that differs between the buttons. The button and label are pointers to members, so
// the table can be built before a window exists and is applied to the current app->widgets()
// inside each test.
struct ReadCase {
    const char* button;      // field name, for the test's name
    QPointer<QPushButton> ttr::Rs485Widgets::*btn;
    // Chooses the register table: true for holding registers (function 03), false for input
    // registers (function 04).
    bool holding;
    int reg;
    int value;               // what the simulator holds
    QPointer<QLabel> ttr::Rs485Widgets::*label;
    const char* label_text;
    const char* request;     // request line
    const char* frame;       // sent frame
    const char* reply;       // reply frame
    const char* value_line;
    const char* no_reply_line;
    const char* failure_prefix;
};

// Keeps test names short in listings.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.button; }

using W = ttr::Rs485Widgets;

// The raw values are picked to show the conversions. 12000 mV is shown as 12.0 В. 0xFFF6 is read
// as signed 16-bit: 65526 - 65536 = -10 °C. 17 is 0x11, so bit 4 is named and the low part is
// printed as 1, giving "1+bit[04]", while the power mask shows 16 as "bit[04]" alone. In the
// frames the register number follows the function code, as in 0104 0008 0001, and the last two
// bytes are the CRC.
const ReadCase kReads[] = {
    {"temp", &W::temp_btn, false, ttr::ireg::INT_TEMP, 25, &W::temp_value_label, "25 °C",
     "🌡️ Запрос текущей температуры с параметрами Нет, 1 стоп-бит...", "010400080001B008",
     "010402001978FA", "🌡️ Температура реле: 25 °C", "⏳ Ответ на запрос температуры не получен",
     "❌ Ошибка чтения температуры: "},
    {"temp_protection", &W::temp_protection_btn, false, ttr::ireg::INT_TEMP_OFF, 85,
     &W::temp_protection_label, "85 °C", "🛡️ Запрос температуры защиты с параметрами Нет, 1 стоп-бит...",
     "010400090001E1C8", "0104020055790F", "🛡️ Температура защиты: 85 °C",
     "⏳ Ответ на запрос температуры защиты не получен", "❌ Ошибка чтения температуры защиты: "},
    {"voltage", &W::voltage_btn, false, ttr::ireg::VCC_MV, 12000, &W::voltage_value_label, "12.0 В",
     "⚡ Запрос напряжения питания с параметрами Нет, 1 стоп-бит...", "0104000B00014008",
     "0104022EE0A518", "⚡ Напряжение питания: 12.0 В", "⏳ Ответ на запрос напряжения не получен",
     "❌ Ошибка чтения напряжения: "},
    {"internal_mask", &W::internal_mask_btn, false, ttr::ireg::SYS_STATUS, 17, &W::internal_mask_label,
     "1+bit[04]", "🎭 Запрос маски внутренней с параметрами Нет, 1 стоп-бит...", "01040005000121CB",
     "0104020011793C", "SYS_STATUS: 1+bit[04]", "⏳ Ответ на запрос маски внутренней не получен",
     "❌ Ошибка чтения маски внутренней: "},
    {"mb_errors", &W::mb_errors_btn, false, ttr::ireg::MB_ERROR_CNT, 3, &W::mb_errors_label, "3",
     "⚠️ Запрос ошибок MB с параметрами Нет, 1 стоп-бит...", "010400070001800B", "0104020003F931",
     "⚠️ MB_ERROR_CNT: 3", "⏳ Ответ на запрос ошибок MB не получен", "❌ Ошибка чтения ошибок MB: "},
    {"lower_temp", &W::lower_temp_btn, false, ttr::ireg::INT_TEMP_ON, 0xFFF6, &W::lower_temp_label,
     "-10 °C", "📉 Запрос нижней температуры с параметрами Нет, 1 стоп-бит...", "0104000A000111C8",
     "010402FFF67886", "📉 Нижняя температура: -10 °C",
     "⏳ Ответ на запрос нижней температуры не получен", "❌ Ошибка чтения нижней температуры: "},
    {"power_mask", &W::power_mask_btn, false, ttr::ireg::FUNC_STATUS, 16, &W::power_mask_label,
     "bit[04]", "⚡ Запрос маски силовой с параметрами Нет, 1 стоп-бит...", "0104000C0001F1C9",
     "0104020010B8FC", "⚡ Маска силовая: bit[04]", "⏳ Ответ на запрос маски силовой не получен",
     "❌ Ошибка чтения маски силовой: "},
    {"last_error", &W::last_error_btn, false, ttr::ireg::MB_LAST_ERROR, 2, &W::last_error_label, "2",
     "🔍 Запрос последней ошибки с параметрами Нет, 1 стоп-бит...", "010400060001D1CB",
     "010402000238F1", "🔍 Последняя ошибка: 2", "⏳ Ответ на запрос последней ошибки не получен",
     "❌ Ошибка чтения последней ошибки: "},
    {"channel_status", &W::channel_status_btn, true, ttr::hreg::INPUT, 1, &W::channel_status_label,
     "ОТКРЫТ", "🔌 Запрос статуса силового канала с параметрами Нет, 1 стоп-бит...",
     "01030008000105C8", "01030200017984", "🔌 Статус канала: СИЛОВОЙ КАНАЛ ОТКРЫТ",
     "⏳ Ответ на запрос статуса канала не получен", "❌ Ошибка чтения статуса канала: "},
};

class OperatorReads : public Connected, public ::testing::WithParamInterface<ReadCase> {
protected:
    // Input and holding registers are separate tables, so the same number in the wrong one would
    // leave the button reading some other value.
    void set_register(const ReadCase& c) {
        if (c.holding) {
            sim->set_holding(c.reg, c.value);
        } else {
            sim->set_input(c.reg, c.value);
        }
    }
    QString label_text(const ReadCase& c) { return (app->widgets().*c.label)->text(); }
};

TEST_P(OperatorReads, LogFourLinesAndShowTheValue) {
    const ReadCase& c = GetParam();
    // Set before the click, since the read is over when click() returns.
    set_register(c);
    (app->widgets().*c.btn)->click();
    // The whole list is compared, so an extra line, a missing one or a changed order fails too.
    EXPECT_EQ(log_messages(), (QStringList{c.request, QStringLiteral("📤 Отправлена команда: ") + c.frame,
                                           QStringLiteral("📥 Получен ответ от slave: ") + c.reply,
                                           c.value_line}));
    EXPECT_EQ(label_text(c), c.label_text);
}

TEST_P(OperatorReads, ASilentDeviceGivesThreeLinesAndKeepsTheLabel) {
    const ReadCase& c = GetParam();
    // Taken from the label itself, because the starting texts differ: the temperature has "-- °C",
    // the error counter "--".
    const QString before = label_text(c);
    sim->add_fault(FaultRule{fault::Silence{}});
    (app->widgets().*c.btn)->click();
    EXPECT_EQ(log_messages(), (QStringList{c.request, QStringLiteral("📤 Отправлена команда: ") + c.frame,
                                           c.no_reply_line}));
    EXPECT_EQ(label_text(c), before);
}

TEST_P(OperatorReads, AnExceptionReplyEndsOnTheFailureLineWithItsReason) {
    const ReadCase& c = GetParam();
    const QString before = label_text(c);
    sim->add_fault(FaultRule{fault::Exception{2}});
    (app->widgets().*c.btn)->click();
    const QStringList log = log_messages();
    // An exception is still a reply, so its frame is logged as the third line and the reason comes
    // fourth. The assert also guards log[3].
    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(log[3], QString(c.failure_prefix) + "исключение Modbus 02 (недопустимый адрес данных)");
    EXPECT_EQ(label_text(c), before);
}

// The field names are valid identifiers, so they can serve as test names unchanged.
INSTANTIATE_TEST_SUITE_P(Nine, OperatorReads, ::testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.button); });

TEST_F(Connected, AShortReplyIsLoggedAndNothingMore) {
    // Four of the reply's seven bytes arrive: 01040200. The bytes are logged, but neither a
    // failure line nor the no-reply line follows, and the label stays as it was.
    sim->add_fault(FaultRule{fault::Cut{4}});
    app->widgets().mb_errors_btn->click();
    EXPECT_EQ(log_messages(), (QStringList{"⚠️ Запрос ошибок MB с параметрами Нет, 1 стоп-бит...",
                                           "📤 Отправлена команда: 010400070001800B",
                                           "📥 Получен ответ от slave: 01040200"}));
    EXPECT_EQ(app->widgets().mb_errors_label->text(), "--");
}

TEST_F(Connected, CorruptRepliesAreNotShownAsValues) {
    const std::pair<ttr::sim::Fault, const char*> cases[] = {
        {fault::BadCrc{}, "❌ Ошибка чтения температуры: неверная контрольная сумма ответа"},
        {fault::WrongAddress{}, "❌ Ошибка чтения температуры: ответ с чужого адреса"},
        {fault::Garbage{}, "❌ Ошибка чтения температуры: лишние байты перед ответом"},
    };
    // One window serves all the cases, so the log and the fault rules are reset before each.
    for (const auto& [f, line] : cases) {
        clear_log_text();
        sim->clear_faults();
        sim->add_fault(FaultRule{f});
        app->widgets().temp_btn->click();
        // The fourth line, after the request, the sent frame and the received bytes. If there are
        // fewer lines, value(3) is empty and the check fails.
        EXPECT_EQ(log_messages().value(3), line);
        EXPECT_EQ(app->widgets().temp_value_label->text(), "-- °C");
    }
}

TEST_F(Connected, ALateReplyIsDroppedAndLoggedBeforeTheNextRequest) {
    // The rule is meant for one request, as the second read below needs a prompt reply.
    sim->add_fault(FaultRule{fault::Late{700ms}, std::nullopt, std::nullopt, 0, 1});
    app->widgets().temp_btn->click();
    EXPECT_EQ(log_messages().back(), "⏳ Ответ на запрос температуры не получен");
    // The late reply has reached this side before the next request.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    // The full reply has 7 bytes: address, function, count, two of data and two of CRC. Waiting
    // for all of them makes the dropped text predictable, and the deadline keeps a lost reply from
    // hanging the test.
    while (app->state().serial_conn.bytes_waiting() < 7 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    // The loop also ends on the deadline, so the count is checked again before going on.
    ASSERT_EQ(app->state().serial_conn.bytes_waiting(), 7u);
    clear_log_text();
    // The late frame carries 0019 = 25. With 30 on the device, a stale reply taken for the new one
    // would be noticed.
    sim->set_input(ttr::ireg::INT_TEMP, 30);
    app->widgets().temp_btn->click();
    const QStringList log = log_messages();
    // The usual four lines plus the dropped bytes, which are logged after the request line and
    // before the new frame is sent.
    ASSERT_EQ(log.size(), 5);
    EXPECT_EQ(log[1], "🗑️ Отброшены устаревшие байты: 010402001978FA");
    EXPECT_EQ(log[4], "🌡️ Температура реле: 30 °C");
}

TEST_F(Connected, ReadsWithoutAConnectionOnlySaySo) {
    // Only the flag is cleared; the port is not closed here. The methods are called directly, so
    // it is not the buttons that hold the read back.
    app->state().is_connected = false;
    app->read_temperature();
    app->read_channel_status();
    EXPECT_EQ(log_messages(), (QStringList{"❌ Нет активного подключения", "❌ Нет активного подключения"}));
    EXPECT_TRUE(sim->received().empty());
}

TEST_F(Connected, AReadOnAWorkerPostsItsLabelAndLines) {
    sim->set_input(ttr::ireg::INT_TEMP_OFF, 90);
    // The exchange itself runs on the worker, but widgets belong to the GUI thread, so the label
    // and the log lines have to be handed over to it.
    std::thread worker([this] { app->read_protection_temperature(); });
    // Joining first means that the read is finished, and the unchanged label then shows that its
    // update is still waiting in the queue.
    worker.join();
    EXPECT_EQ(app->widgets().temp_protection_label->text(), "-- °C") << "nothing changes before the GUI thread runs";
    // Waits for the log lines alone, so the label's update has to be applied no later than the
    // fourth line for the next check to hold.
    ASSERT_TRUE(pump_until([&] { return log_count() == 4; }, 2s));
    EXPECT_EQ(app->widgets().temp_protection_label->text(), "90 °C");
    EXPECT_EQ(log_messages().back(), "🛡️ Температура защиты: 90 °C");
}

}  // namespace
