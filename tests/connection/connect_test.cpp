/*
 * Drives the window's manual connection against a simulated device and checks both what the user
 * sees (log, message boxes, labels, status) and the state the program keeps. A test starts the
 * simulator, sets its registers or adds faults, then calls connect_manually(); the attempt is over
 * when that returns, so the checks follow directly. The barcode decides the outcome: if either of
 * its words is missing the connection is refused, while a missing firmware time or response delay
 * leaves dashes in the device line and still connects. Tests that take log_count() first look at
 * the lines of that attempt alone.
 */
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <optional>

#include "device_fixture.h"
#include "modbus/registers.h"

using namespace std::chrono_literals;
using ttr::Parity;
using ttr::StopBits;
using ttr::sim::FaultRule;
namespace fault = ttr::sim::fault;

namespace {

// The box for a port that opened but whose device could not be identified. A port that does not
// open gets another text, with the reason in it.
const QString kNotIdentified = QStringLiteral("Не удалось подключиться к устройству. Проверьте параметры соединения.");

// Adds nothing to the fixture; it gives the suite its name and AddressTexts a base.
class Connecting : public ttr::testing::DeviceFixture {};

TEST_F(Connecting, IdentifiesTheDeviceWithEveryLineInOrder) {
    start({5, 19200, Parity::Even, StopBits::Two});
    // The two words make one 32-bit number, high word first: 0x12345678 is the 305419896 expected
    // in the log and the device line.
    sim->set_input(ttr::ireg::FW_TIME_LO, 0x5678);
    sim->set_input(ttr::ireg::FW_TIME_HI, 0x1234);
    sim->set_input(ttr::ireg::MAX_RESP_DELAY_MS, 5);
    // Taken after start(), so that lines logged while the window came up stay out of the
    // comparison.
    const int before = log_count();

    connect_manually(QStringLiteral("5"), QStringLiteral("19200"), QStringLiteral("Четность"),
                     QStringLiteral("2"));

    // Raw frames are logged for the parity and stop-bit requests alone; the barcode, firmware time
    // and delay reads show their results without them. In 050300020001244E, 05 is the address, 03
    // the function, 0002 the register, 0001 the count and 244E the checksum.
    const QStringList expected = {
        "🔌 Попытка ручного подключения...",
        "📍 Адрес: 5, Скорость: 19200",
        "🔧 Четность: Четность, Стоп-биты: 2",
        "🔌 Подключение к устройству...",
        "📍 Адрес: 5, Скорость: 19200",
        "🔧 Параметры UART: Четность, 2 стоп-бита",
        "🔧 Запрос четности UART...",
        "📤 Отправлена команда: 050300020001244E",
        "📥 Получен ответ от slave: 05030200018844",
        "🔧 Четность UART: Четность",
        "🔧 Запрос количества стоп-битов UART...",
        "📤 Отправлена команда: 050300030001758E",
        "📥 Получен ответ от slave: 0503020002C845",
        "🔧 Количество стоп-битов UART: 2 стоп-бита",
        "📋 Чтение дополнительной информации об устройстве...",
        "📇 Запрос штрих-кода устройства...",
        "📇 Штрих-код устройства: 123456",
        "🕒 Запрос времени сборки ПО...",
        "🕒 Время сборки ПО: 305419896",
        "⏱️ Запрос максимальной задержки ответа...",
        "⏱️ Максимальная задержка ответа: 5 мс",
        "✅ Дополнительная информация об устройстве получена",
        "✅ Успешно подключено к устройству 05",
        "📊 Параметры: 19200 бод, Четность, 2, таймаут 0.1с",
    };
    // Lists are compared whole, so an extra, missing or moved line fails as much as a changed one.
    EXPECT_EQ(log_since(before), expected);
    EXPECT_EQ(app->widgets().device_info_label->text(),
              "Адрес: 5, Скорость: 19200, Четность: Четность, Стоп-биты: 2 стоп-бита, "
              "Штрих-код: 123456, Время сборки ПО: 305419896, Макс. задержка: 5 мс");
    EXPECT_TRUE(app->state().is_connected);
    EXPECT_EQ(app->widgets().status_text->text(), "ПОДКЛЮЧЕНО");
    // Buttons swap over with the connection: commands and disconnecting become available, while a
    // second connection or a search is held off.
    EXPECT_TRUE(app->widgets().temp_btn->isEnabled());
    EXPECT_TRUE(app->widgets().disconnect_btn->isEnabled());
    EXPECT_FALSE(app->widgets().manual_connect_btn->isEnabled());
    EXPECT_FALSE(app->widgets().auto_search_btn->isEnabled());
    EXPECT_TRUE(errors().empty());
    // Stops here if there is no thread object, since the next line dereferences it.
    ASSERT_TRUE(app->state().monitoring_thread);
    EXPECT_TRUE(app->state().monitoring_thread->running());
}

struct AddressCase {
    const char* text;
    const char* box;  // nullptr: connects
    // The address the text must be read as; 0 in the rows that are refused.
    int address;
};

// Keeps test names short in listings.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << "address \"" << c.text << "\""; }

// Adds the table's parameter to the device fixture, so each row runs against a simulator and
// window of its own.
class AddressTexts : public Connecting, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(AddressTexts, AreReadAsWholeNumbersInRange) {
    const AddressCase& c = GetParam();
    // An accepted row needs a device at the address it is read as, or nothing would answer.
    // Refused rows carry 0, which is no address, so their simulator takes 1.
    start({c.address > 0 ? c.address : 1, 9600, Parity::None, StopBits::One});
    const int before = log_count();
    connect_manually(QString::fromUtf8(c.text));
    if (c.box) {
        // Stops the test unless there is exactly one box, as the next lines index it.
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0].title, "Ошибка");
        EXPECT_EQ(errors()[0].text, QString::fromUtf8(c.box));
        EXPECT_EQ(log_count(), before) << "nothing is logged";
        // 1 is the address held before the attempt; a refused text must not replace it.
        EXPECT_EQ(app->state().device_address, 1) << "nothing is stored";
        // Refusal comes before any exchange: the simulator has not seen a single frame.
        EXPECT_TRUE(sim->received().empty());
    } else {
        EXPECT_TRUE(errors().empty());
        EXPECT_TRUE(app->state().is_connected);
        EXPECT_EQ(app->state().device_address, c.address);
    }
}

// A number too long for a 64-bit integer (20 digits, with or without a minus) is still out of
// range rather than malformed. Text that is no whole number gets the other message. Spaces around
// the number, a plus sign, a leading zero and an underscore between digits are accepted, so "+0_7"
// is 7.
INSTANTIATE_TEST_SUITE_P(
    Table, AddressTexts,
    ::testing::Values(AddressCase{"0", "Адрес устройства должен быть в диапазоне 1-255", 0},
                      AddressCase{"256", "Адрес устройства должен быть в диапазоне 1-255", 0},
                      AddressCase{"99999999999999999999", "Адрес устройства должен быть в диапазоне 1-255", 0},
                      AddressCase{"-99999999999999999999", "Адрес устройства должен быть в диапазоне 1-255", 0},
                      AddressCase{"abc", "Некорректные параметры подключения", 0},
                      AddressCase{"", "Некорректные параметры подключения", 0},
                      AddressCase{"1.5", "Некорректные параметры подключения", 0},
                      AddressCase{" 7 ", nullptr, 7},
                      AddressCase{"+0_7", nullptr, 7}));

TEST_F(Connecting, ASilentBarcodeHighWordRefusesTheDevice) {
    start();
    // The rule's fields are the fault, the function code and the register. With nullopt for the
    // function, a request for this register stays unanswered whatever function asks for it.
    sim->add_fault(FaultRule{fault::Silence{}, std::nullopt, ttr::ireg::BARCODE_HI});
    connect_manually();

    const QStringList log = log_messages();
    EXPECT_TRUE(log.contains("⚠️ Не удалось прочитать штрих-код"));
    EXPECT_TRUE(log.contains("❌ Не удалось прочитать штрих-код устройства. Подключение прервано."));
    // The device line is filled in even though the attempt fails, with dashes for what was not
    // read.
    EXPECT_TRUE(app->widgets().device_info_label->text().contains("Штрих-код: --"));
    EXPECT_FALSE(app->state().is_connected);
    // Refusing must also give the port back, or the next attempt would find it taken.
    EXPECT_FALSE(app->state().serial_conn.is_open());
    EXPECT_EQ(app->widgets().status_text->text(), "НЕ ПОДКЛЮЧЕНО");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].text, kNotIdentified);
    // Monitoring starts after a successful identification alone, so a refused one leaves no thread
    // polling.
    EXPECT_FALSE(app->state().monitoring_thread);
}

TEST_F(Connecting, AnExceptionToTheBarcodeReadIsNoBarcode) {
    start();
    // Exception 2 is a proper Modbus reply, not silence, and the log must tell the two apart by
    // naming the code and its meaning.
    sim->add_fault(FaultRule{fault::Exception{2}, std::nullopt, ttr::ireg::BARCODE_LO});
    connect_manually();

    EXPECT_TRUE(log_messages().contains(
        "⚠️ Не удалось прочитать штрих-код: исключение Modbus 02 (недопустимый адрес данных)"));
    EXPECT_FALSE(app->state().is_connected);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].text, kNotIdentified);
}

TEST_F(Connecting, ACutBarcodeReplyStillAsksForTheHighWordAndRefuses) {
    start();
    // The low word's reply breaks off after 4 bytes, too few for a whole answer to a register
    // read.
    sim->add_fault(FaultRule{fault::Cut{4}, std::nullopt, ttr::ireg::BARCODE_LO});
    connect_manually();

    bool asked_high = false;
    for (const auto& frame : sim->received()) {
        // A read request is 8 bytes: address, function, register (two bytes, high first), count
        // (two) and checksum (two). Function 4 reads input registers, and byte 3 is the low half
        // of the register number. The size is tested first so that a shorter frame is not indexed
        // past its end.
        if (frame.bytes.size() == 8 && frame.bytes[1] == 4 && frame.bytes[3] == ttr::ireg::BARCODE_HI) {
            asked_high = true;
        }
    }
    EXPECT_TRUE(asked_high);
    EXPECT_TRUE(log_messages().contains("⚠️ Не удалось прочитать штрих-код: ответ слишком короткий"));
    EXPECT_FALSE(app->state().is_connected);
}

TEST_F(Connecting, DeviceSettingsReadBackReplaceTheStoredOnesButNotTheLink) {
    start();
    sim->set_holding(ttr::hreg::UART_PARITY, 1);  // the device says even, the link has none
    sim->set_holding(ttr::hreg::UART_STOP_BITS, 5);
    // Setting registers 2 and 3 directly changes the simulator's own line
    // settings; parity is invisible on a pseudo-terminal and 5 stop bits fall
    // back to one, so it still answers the link at 9600 8N1.
    const int before = log_count();
    connect_manually();

    ASSERT_TRUE(app->state().is_connected);
    // What the device reports wins in the stored settings, although the link itself was opened
    // without parity.
    EXPECT_EQ(app->state().device_parity, Parity::Even);
    EXPECT_EQ(app->state().parity_text.get(), "Четность");
    // 5 matches no known setting, so the stored value falls back to One while the text keeps the
    // raw number for the user to see.
    EXPECT_EQ(app->state().device_stop_bits, StopBits::One);
    EXPECT_EQ(app->state().stop_bits_text.get(), "Неизвестно (5) стоп-бит");
    const QStringList log = log_since(before);
    EXPECT_TRUE(log.contains("🔧 Количество стоп-битов UART: Неизвестно (5) стоп-бит"));
    // This line gives the bare value, without the "стоп-бит" that the label and the log line above
    // it add.
    EXPECT_TRUE(log.contains("📊 Параметры: 9600 бод, Четность, Неизвестно (5), таймаут 0.1с"));
    EXPECT_TRUE(app->widgets().device_info_label->text().startsWith(
        "Адрес: 1, Скорость: 9600, Четность: Четность, Стоп-биты: Неизвестно (5) стоп-бит"));
}

TEST_F(Connecting, APortHeldByAnotherLinkFailsNamingTheCause) {
    start();
    ttr::SerialLink other;
    // Holds the port until the test ends, so the window's own attempt to open it must fail.
    other.open(sim->port_path(), {});
    const int before = log_count();
    connect_manually();

    const QStringList log = log_since(before);
    // back() on an empty list is not allowed, so this stops the test first.
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.back().startsWith("❌ Ошибка подключения: ")) << log.back().toStdString();
    // What follows the prefix is the reason; the box below must repeat it word for word after its
    // own heading.
    const QString reason = log.back().mid(QStringLiteral("❌ Ошибка подключения: ").size());
    // Matched up to the opening bracket; the detail inside the brackets is left unchecked.
    EXPECT_TRUE(reason.startsWith(QString::fromStdString(sim->port_path()) + QStringLiteral(": порт занят другой программой или соединением (")))
        << reason.toStdString();
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].text, "Не удалось подключиться:\n" + reason);
    EXPECT_FALSE(app->state().is_connected);
    EXPECT_EQ(app->widgets().status_text->text(), "НЕ ПОДКЛЮЧЕНО");
}

TEST_F(Connecting, AHugePortPathIsWholeInTheLogAndShortenedInTheBox) {
    start();
    // Long enough (5005 characters) that a box showing it whole could not fit the 400 allowed
    // below.
    const QString path = QStringLiteral("/dev/") + QString(5000, QLatin1Char('x'));
    app->widgets().port_var.set(path);
    connect_manually();

    const QString last = log_messages().back();
    // The log keeps the path uncut, so nothing is lost by shortening the box. The failure message
    // prints 80 characters of it to stay readable.
    EXPECT_TRUE(last.startsWith("❌ Ошибка подключения: " + path + ": ")) << last.left(80).toStdString();
    ASSERT_EQ(errors().size(), 1u);
    const QString box = errors()[0].text;
    EXPECT_LE(box.size(), 400);
    EXPECT_TRUE(box.startsWith("Не удалось подключиться:\n/dev/xxx")) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("…")));
    // The last 20 characters of the reason survive along with the beginning, so the cut falls in
    // the middle and the cause can still be read.
    EXPECT_TRUE(box.endsWith(last.right(20))) << box.toStdString();
}

// A device slower than the identification's 0.2 s waits: each late answer is
// dropped before the next request, so no read shows another register's value
// (two registers glued into one 32-bit number), and the barcode rule refuses it.
TEST_F(Connecting, ADeviceSlowerThanItsWaitsShowsDashesNeverGluedValues) {
    start();
    // 300 ms is past the 0.2 s wait, so the answer to one request arrives while the next is due.
    sim->set_timing({false, 300ms});
    connect_manually();

    EXPECT_FALSE(app->state().is_connected);
    const QStringList log = log_messages();
    EXPECT_TRUE(log.contains("❌ Не удалось прочитать штрих-код устройства. Подключение прервано."));
    for (const QString& line : log) {
        // Each of these prefixes introduces a value that was read; one appearing here would mean
        // that a late answer was taken for the wrong register.
        EXPECT_FALSE(line.startsWith("🕒 Время сборки ПО: ")) << line.toStdString();
        EXPECT_FALSE(line.startsWith("⏱️ Максимальная задержка ответа: ")) << line.toStdString();
        EXPECT_FALSE(line.startsWith("📇 Штрих-код устройства: ")) << line.toStdString();
    }
    EXPECT_TRUE(app->widgets().device_info_label->text().endsWith("Штрих-код: --, Время сборки ПО: --, Макс. задержка: --"))
        << app->widgets().device_info_label->text().toStdString();
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].text, kNotIdentified);
}

TEST_F(Connecting, SilentFirmwareTimeLeavesDashesButConnects) {
    start();
    // One missing word is enough to drop the whole firmware time: half of a 32-bit number is never
    // shown as a value.
    sim->add_fault(FaultRule{fault::Silence{}, std::nullopt, ttr::ireg::FW_TIME_LO});
    connect_manually();
    EXPECT_TRUE(app->state().is_connected);
    // The delay after the dashes shows that the reads go on past a failed one.
    EXPECT_TRUE(app->widgets().device_info_label->text().contains("Время сборки ПО: --, Макс. задержка: 5 мс"));
    EXPECT_TRUE(log_messages().contains("⚠️ Не удалось прочитать время сборки ПО"));
}

TEST_F(Connecting, TheConnectionParameterRowTakesTheSettingsTheDeviceWasIdentifiedWith) {
    // The pseudo-terminal cannot see parity: the link runs without it, and
    // the device's own register says even.
    start({7, 19200, Parity::Even, StopBits::Two});
    // All four fields start out different from what the device reports (5 against 7, 9600 against
    // 19200, none against even, 1 against 2), so a field that is not updated shows up.
    app->widgets().conn_address_var.set(QStringLiteral("5"));
    app->widgets().conn_baud_var.set(QStringLiteral("9600"));
    app->widgets().conn_parity_var.set(QStringLiteral("Нет"));
    app->widgets().conn_stopbits_var.set(QStringLiteral("1"));

    connect_manually(QStringLiteral("7"), QStringLiteral("19200"), QStringLiteral("Нет"), QStringLiteral("2"));

    ASSERT_TRUE(app->state().is_connected);
    EXPECT_EQ(app->widgets().conn_address_var.get(), QStringLiteral("7"));
    EXPECT_EQ(app->widgets().conn_baud_var.get(), QStringLiteral("19200"));
    // Connected with "Нет", yet the row takes "Четность": the device's register counts, not what
    // was typed.
    EXPECT_EQ(app->widgets().conn_parity_var.get(), QStringLiteral("Четность"));
    EXPECT_EQ(app->widgets().conn_stopbits_var.get(), QStringLiteral("2"));
}

TEST_F(Connecting, ARefusedConnectionLeavesTheConnectionParameterRowAlone) {
    start();
    // Function 4 with no register silences the input registers alone; parity and stop bits, read
    // with function 3, are still answered.
    sim->add_fault(FaultRule{fault::Silence{}, 4});  // no barcode
    // A marker value: it must still be there after the refusal.
    app->widgets().conn_address_var.set(QStringLiteral("9"));
    connect_manually();
    // Had the connection succeeded, the check below would say nothing about a refused one.
    ASSERT_FALSE(app->state().is_connected);
    EXPECT_EQ(app->widgets().conn_address_var.get(), QStringLiteral("9"));
}

}  // namespace

namespace {

// Where nothing answers, the identification does not call itself a success
// and "Найдено:" shows no settings of a device that was not found.
TEST_F(Connecting, NothingAnsweringIsNoSuccessAndFindsNothing) {
    start();
    // With neither function nor register given, the rule covers all requests.
    sim->add_fault(FaultRule{fault::Silence{}});
    connect_manually(QStringLiteral("9"));

    const QStringList log = log_messages();
    EXPECT_FALSE(log.contains("✅ Дополнительная информация об устройстве получена"));
    // The missing items are listed in the order they are asked for: barcode, firmware time, delay.
    EXPECT_TRUE(log.contains("⚠️ Дополнительная информация об устройстве получена не вся: не прочитано — штрих-код, "
                             "время сборки ПО, максимальная задержка ответа"))
        << log.join('\n').toStdString();
    // Address 9 was typed but nothing answered there, so the line goes back to its blank form
    // instead of showing 9 as found.
    EXPECT_EQ(app->widgets().device_info_label->text(), ttr::blank_device_line());
    EXPECT_FALSE(app->state().is_connected);
}

// Only what did not come back is named.
TEST_F(Connecting, ASilentDelayIsNamedAlone) {
    start();
    sim->add_fault(FaultRule{fault::Silence{}, std::nullopt, ttr::ireg::MAX_RESP_DELAY_MS});
    connect_manually();
    // The delay is not needed to identify the device, so its absence brings a warning, not a
    // refusal.
    EXPECT_TRUE(app->state().is_connected);
    EXPECT_TRUE(log_messages().contains(
        "⚠️ Дополнительная информация об устройстве получена не вся: не прочитано — максимальная задержка ответа"));
}

// Connecting holds the window: while it runs, the window says so (busy
// cursor, status text, "ПОДКЛЮЧИТЬ" held down); afterwards all is as before.
TEST_F(Connecting, TheWindowShowsThatItIsConnecting) {
    start();
    sim->add_fault(FaultRule{fault::Silence{}});
    struct Seen {
        QString status;
        bool busy = false;
        bool down = false;
    };
    // Stays empty until the moment is caught, which also tells "never seen" from "seen with
    // everything off".
    std::optional<Seen> seen;
    // connect_manually() returns when the attempt is over, so the state in between can be looked
    // at solely from inside it: the log's textChanged signal fires as lines are added and runs
    // this lambda in the middle.
    QObject::connect(app->widgets().log_text, &QPlainTextEdit::textChanged, app->widgets().log_text, [&] {
        // Takes the first change after the connecting line appears and ignores later ones, which
        // would otherwise overwrite the picture with a later state.
        if (seen || !app->widgets().log_text->toPlainText().contains(QStringLiteral("🔌 Подключение к устройству..."))) return;
        // Null when no override cursor is set, hence the test before shape().
        const QCursor* cursor = QGuiApplication::overrideCursor();
        seen = Seen{app->widgets().status_text->text(), cursor && cursor->shape() == Qt::BusyCursor,
                    app->widgets().manual_connect_btn->isDown()};
    });
    connect_manually();

    // Fails if the connecting line was never logged, and guards the dereferences below.
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->status, "ПОДКЛЮЧЕНИЕ...");
    EXPECT_TRUE(seen->busy);
    EXPECT_TRUE(seen->down);
    EXPECT_FALSE(app->state().is_connected);
    EXPECT_EQ(app->widgets().status_text->text(), "НЕ ПОДКЛЮЧЕНО");
    // Null means that no override is left on Qt's cursor stack: the busy cursor was taken off
    // again on the failing path too.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(app->widgets().manual_connect_btn->isDown());
}

}  // namespace
