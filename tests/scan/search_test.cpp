// The sweep against the simulated device: finds, the replies that are no
// find, stopping, the buttons, and sweeps that end without a find.
#include <gtest/gtest-spi.h>

#include <QRegularExpression>
#include <utility>
#include <vector>

#include "link/ports.h"
#include "modbus/registers.h"
#include "search_fixture.h"

using namespace std::chrono_literals;

namespace ttr::testing {
namespace {

const QString kStart = QStringLiteral("🚀 Запуск автоматического сканирования устройств...");
const QString kRange = QStringLiteral("📡 Поиск по адресам 1-255, скоростям 9600-115200, стоп-битам 1-2, четности 0-2");
const QString kFound = QStringLiteral("✅ УСТРОЙСТВО НАЙДЕНО!");
const QString kNotFound = QStringLiteral("❌ Устройства не найдены. Проверьте подключение и параметры.");
const QString kFourFields = QStringLiteral("Адрес: --, Скорость: --, Четность: --, Стоп-биты: --");
const QString kStopped = QStringLiteral("⏹️ Автопоиск остановлен пользователем");

// The 30 combination lines in sweep order.
QStringList all_combination_lines() {
    QStringList lines;
    for (const char* baud : {"9600", "19200", "38400", "57600", "115200"}) {
        for (const char* stop : {"1 стоп-бит", "2 стоп-бита"}) {
            for (const char* parity : {"Нет", "Четность", "Нечетность"}) {
                lines << QStringLiteral("🔍 Проверка скорости %1, %2, %3...").arg(baud, stop, parity);
            }
        }
    }
    return lines;
}

TEST(ScanProgressText, RoundsTheShareOfTriesToOneDecimal) {
    const struct {
        int tries;
        const char* text;
    } cases[] = {{1, "Сканирование... 0.0%"},     {3, "Сканирование... 0.0%"},
                 {4, "Сканирование... 0.1%"},     {255, "Сканирование... 3.3%"},
                 {3825, "Сканирование... 50.0%"}, {7649, "Сканирование... 100.0%"},
                 {7650, "Сканирование... 100.0%"}};
    for (const auto& c : cases) EXPECT_EQ(scan_progress_text(c.tries), QString::fromUtf8(c.text)) << c.tries;
}

using Search = Searching;

TEST_F(Search, FindsTheDeviceAtTheFirstTryAndConnectsKeepingTheConnectedLook) {
    begin();
    wait->hold_at(1);
    app->widgets().auto_search_btn->click();
    EXPECT_EQ(search_buttons(), kRunning);
    expect_progress_at(1, QStringLiteral("Сканирование... 0.0%"));
    finish_search();

    const QStringList log = log_messages();
    ASSERT_GE(log.size(), 9);
    EXPECT_EQ(log.mid(0, 8), (QStringList{kStart, kRange, "🔍 Проверка скорости 9600, 1 стоп-бит, Нет...", kFound,
                                          "📍 Адрес: 1, Скорость: 9600", "🔧 Четность: Нет, Стоп-биты: 1",
                                          "📝 Поля ручного подключения обновлены: Адрес=1, Скорость=9600, "
                                          "Четность=Нет, Стоп-биты=1",
                                          "🔌 Подключение к устройству..."}));
    // The try, then the two settings reads, before the connection's own.
    const auto frames = sim->received();
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(to_hex(frames[0].bytes), "010300000001840A");
    EXPECT_EQ(frames[1].bytes, create_modbus_command(1, 3, hreg::UART_PARITY, 1));
    EXPECT_EQ(frames[2].bytes, create_modbus_command(1, 3, hreg::UART_STOP_BITS, 1));

    EXPECT_TRUE(app->state().is_connected);
    EXPECT_TRUE(label().startsWith("Адрес: 1, Скорость: 9600, Четность: Нет, Стоп-биты: 1 стоп-бит, Штрих-код: "))
        << label().toStdString();
    // The restores ran after connecting and left the connected look alone.
    EXPECT_EQ(search_buttons(), kAllDisabled);
    EXPECT_TRUE(dialogs->calls.empty());
}

TEST_F(Search, FindsTheDeviceOfALaterCombinationAndCopiesItsSettings) {
    begin({3, 19200, Parity::None, StopBits::Two});
    // Nine combinations of 255 before it, then addresses 1 to 3.
    const int find_try = 9 * 255 + 3;
    const struct {
        int call;
        const char* text;
    } progress[] = {{4, "Сканирование... 0.1%"}, {255, "Сканирование... 3.3%"}, {find_try, "Сканирование... 30.0%"}};
    for (const auto& p : progress) wait->hold_at(p.call);
    // The line settings of the temporary link and the wait of each call.
    std::vector<std::pair<LineSettings, double>> waits;
    app->device_search.set_sleeper([&waits, paced = wait->sleeper()](Transport& link, double seconds) {
        waits.emplace_back(link.settings(), seconds);
        paced(link, seconds);
    });
    app->widgets().timeout_var.set(QStringLiteral("0.2"));
    app->widgets().auto_search_btn->click();
    for (const auto& p : progress) expect_progress_at(p.call, QString::fromUtf8(p.text));
    finish_search();

    // The tries, then the two settings reads, each waiting T.
    ASSERT_EQ(waits.size(), static_cast<std::size_t>(find_try + 2));
    for (int call : {1, find_try, find_try + 2}) {
        const auto& [line, seconds] = waits[static_cast<std::size_t>(call - 1)];
        EXPECT_EQ(line.baudrate, call == 1 ? 9600 : 19200) << call;
        EXPECT_EQ(line.stop_bits, call == 1 ? StopBits::One : StopBits::Two) << call;
        EXPECT_EQ(line.parity, Parity::None) << call;
        EXPECT_EQ(line.timeout_s, 0.2) << call;
        EXPECT_EQ(seconds, 0.2) << call;
    }

    EXPECT_EQ(lines_starting("🔍"), all_combination_lines().mid(0, 10));
    const QStringList log = log_messages();
    const auto found = log.indexOf(kFound);
    ASSERT_GE(found, 0);
    EXPECT_EQ(log.mid(found - 1, 5),
              (QStringList{"🔍 Проверка скорости 19200, 2 стоп-бита, Нет...", kFound, "📍 Адрес: 3, Скорость: 19200",
                           "🔧 Четность: Нет, Стоп-биты: 2",
                           "📝 Поля ручного подключения обновлены: Адрес=3, Скорость=19200, Четность=Нет, "
                           "Стоп-биты=2"}));
    const auto frames = sim->received();
    ASSERT_GT(frames.size(), static_cast<std::size_t>(find_try));
    for (int i = 0; i < find_try - 1; ++i) ASSERT_NE(frames[i].handling, sim::Handling::Answered) << i;
    EXPECT_EQ(frames[find_try - 1].bytes, create_modbus_command(3, 3, 0, 1));

    EXPECT_EQ(app->widgets().address_var.get(), "3");
    EXPECT_EQ(app->widgets().manual_baud_var.get(), "19200");
    EXPECT_EQ(app->widgets().manual_parity_var.get(), "Нет");
    EXPECT_EQ(app->widgets().manual_stopbits_var.get(), "2");
    EXPECT_TRUE(app->state().is_connected);
    EXPECT_EQ(app->state().device_baudrate.load(), 19200);
    EXPECT_EQ(app->state().device_stop_bits.load(), StopBits::Two);
    EXPECT_TRUE(label().startsWith("Адрес: 3, Скорость: 19200, Четность: Нет, Стоп-биты: 2 стоп-бита, "))
        << label().toStdString();
}

// The device's answer to address A that comes during the try of A + 1 carries
// A's address: it is no find at A + 1. The device is found at A at the next
// combination (the simulator cannot see parity).
TEST_F(Search, ALateAnswerIsNoFindAtTheNextAddress) {
    const int a = 5;
    begin({a, 9600, Parity::None, StopBits::One});
    sim->add_fault({sim::fault::Late{2000ms}, fn::kReadHolding, hreg::MB_ADDR, 0, 1});
    wait->no_wait_for_answer_at(a);
    wait->wait_for_bytes_at(a + 1, 7);  // the late answer is readable in the try of A + 1
    app->widgets().auto_search_btn->click();
    finish_search();

    const auto sent = sim->sent();
    const auto received = sim->received();
    ASSERT_GE(sent.size(), 1u);
    ASSERT_GT(received.size(), static_cast<std::size_t>(a));
    EXPECT_GT(sent[0].time, received[a].time) << "the answer came before the try of A + 1";

    const QStringList log = log_messages();
    EXPECT_EQ(log.indexOf(kFound) - 1, log.indexOf("🔍 Проверка скорости 9600, 1 стоп-бит, Четность..."));
    EXPECT_TRUE(log.contains("📍 Адрес: 5, Скорость: 9600"));
    EXPECT_EQ(app->state().device_address.load(), a);
    EXPECT_EQ(app->widgets().address_var.get(), "5");
    EXPECT_EQ(app->widgets().manual_parity_var.get(), "Четность");
    EXPECT_TRUE(app->state().is_connected);
}

// Replies to the first try that are not its answer; the device is found at
// the same address of the next combination.
TEST_F(Search, ARejectedReplyIsNoFind) {
    const struct {
        const char* name;
        sim::Fault fault;
    } cases[] = {
        {"exception", sim::fault::Exception{2}},
        {"other address", sim::fault::WrongAddress{2}},
        {"bad CRC", sim::fault::BadCrc{}},
        {"four bytes", sim::fault::Cut{4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        begin();
        sim->add_fault({c.fault, fn::kReadHolding, hreg::MB_ADDR, 0, 1});
        app->widgets().auto_search_btn->click();
        finish_search();

        const QStringList log = log_messages();
        EXPECT_EQ(log.indexOf(kFound) - 1, log.indexOf("🔍 Проверка скорости 9600, 1 стоп-бит, Четность..."));
        EXPECT_EQ(sim->received().size() >= 256 ? sim->received()[255].bytes : Bytes{},
                  create_modbus_command(1, 3, 0, 1));
        EXPECT_EQ(app->widgets().manual_parity_var.get(), "Четность");
        app->disconnect_from_device();
        TearDown();
    }
}

// The parity register holds 7 and the stop-bit register does not answer.
// The port is taken before the posted connection runs, so the connection is
// refused and the found line stays.
TEST_F(Search, SettingsTheDeviceCannotNameAndARefusedConnection) {
    begin();
    sim->set_holding(hreg::UART_PARITY, 7);
    sim->add_fault({sim::fault::Silence{}, fn::kReadHolding, hreg::UART_STOP_BITS});
    app->widgets().auto_search_btn->click();
    ASSERT_TRUE(app->state().scanning_thread->wait_finished(30s));
    // Stored by the search thread before it posted what reads them.
    EXPECT_EQ(app->state().parity_text.get(), "Неизвестно (7)");
    EXPECT_EQ(app->state().stop_bits_text.get(), "Неизвестно стоп-бит");
    SerialPort other;
    other.open(sim->port_path(), {});
    finish_search();

    EXPECT_TRUE(log_messages().contains("🔧 Четность: Неизвестно (7), Стоп-биты: Неизвестно"));
    EXPECT_EQ(label(), "Адрес: 1, Скорость: 9600, Четность: Неизвестно (7), Стоп-биты: Неизвестно");
    EXPECT_EQ(app->widgets().manual_parity_var.get(), "Нет");  // the combination's, not the register's
    EXPECT_FALSE(app->state().is_connected);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_TRUE(errors()[0].text.startsWith("Не удалось подключиться:\n"));
    EXPECT_EQ(search_buttons(), kIdle);
}

TEST_F(Search, StopEndsTheSweepAfterTheTryUnderWayAndANewSearchWaitsForIt) {
    begin({200, 9600, Parity::None, StopBits::One});
    wait->hold_at(10);
    app->widgets().auto_search_btn->click();
    ASSERT_TRUE(wait->held_at(10, 30s));
    ASSERT_TRUE(pump_until([&] { return label() == "Сканирование... 0.1%"; }, 5s)) << label().toStdString();

    app->widgets().stop_search_btn->click();
    EXPECT_EQ(log_messages().back(), kStopped);
    EXPECT_EQ(search_buttons(), kIdle);

    // The stopped thread is still in its try: "АВТОПОИСК" starts nothing.
    const auto first = app->state().scanning_thread;
    app->widgets().auto_search_btn->click();
    EXPECT_EQ(app->state().scanning_thread, first);
    EXPECT_EQ(search_buttons(), kIdle);

    wait->release();
    finish_search();
    EXPECT_EQ(sim->received().size(), 10u);
    EXPECT_EQ(label(), "Сканирование... 0.1%");
    EXPECT_FALSE(log_messages().contains(kNotFound));
    EXPECT_TRUE(dialogs->calls.empty());
    EXPECT_EQ(search_buttons(), kIdle);

    // Once it has ended, a new search starts.
    app->widgets().auto_search_btn->click();
    EXPECT_NE(app->state().scanning_thread, first);
    EXPECT_EQ(search_buttons(), kRunning);
    app->widgets().stop_search_btn->click();
    finish_search();
}

// What a search posts (its progress, the found line, the fields and the
// connection, the not-found line and box, the restore of the buttons) may
// still be queued when the next search starts: a click that waited behind a
// busy GUI thread is enough. The queue runs only once the next search has
// started, and nothing of the ended search may act on it.
TEST_F(Search, TasksOfAnEndedSearchDoNothingOnceTheNextHasStarted) {
    const struct {
        const char* name;
        sim::DeviceSettings device;
        bool follow_sim;
        int stop_at;      // the call during which "СТОП" is clicked; 0: none
        int calls;        // the calls of the ended search
    } cases[] = {
        {"stopped in the sweep", {200, 9600, Parity::None, StopBits::One}, true, 10, 10},
        {"stopped while its find is read", {7, 9600, Parity::None, StopBits::One}, true, 8, 9},
        {"ended without a find", {1, 4800, Parity::None, StopBits::One}, false, 0, kScanTries},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        begin(c.device, c.follow_sim);
        const QStringList fields{app->widgets().address_var.get(), app->widgets().manual_baud_var.get()};
        if (c.stop_at) wait->hold_at(c.stop_at);
        app->widgets().auto_search_btn->click();
        if (c.stop_at) {
            ASSERT_TRUE(wait->held_at(c.stop_at, 30s));
            app->widgets().stop_search_btn->click();
            wait->release();
        }
        // Nothing it posted has run yet: the queue runs only while the test pumps.
        ASSERT_TRUE(app->state().scanning_thread->wait_finished(60s));
        ASSERT_GT(app->task_queue().pending(), 0u);

        wait->hold_at(c.calls + 1);
        app->start_auto_scan();
        ASSERT_TRUE(wait->held_at(c.calls + 1, 30s));
        ASSERT_TRUE(pump_until([&] { return app->task_queue().pending() == 0; }, 60s));

        EXPECT_EQ(search_buttons(), kRunning);
        EXPECT_EQ(label(), "Сканирование... 0.0%");
        EXPECT_EQ((QStringList{app->widgets().address_var.get(), app->widgets().manual_baud_var.get()}), fields);
        EXPECT_FALSE(app->state().is_connected);
        EXPECT_TRUE(dialogs->calls.empty());
        EXPECT_TRUE(lines_starting("🔌").isEmpty()) << log_messages().join('\n').toStdString();

        app->widgets().stop_search_btn->click();
        wait->release();
        finish_search();
        EXPECT_EQ(search_buttons(), kIdle);
        TearDown();
    }
}

TEST_F(Search, DisconnectingStopsTheSweep) {
    begin({200, 9600, Parity::None, StopBits::One});
    wait->hold_at(3);
    app->widgets().auto_search_btn->click();
    ASSERT_TRUE(wait->held_at(3, 30s));
    app->disconnect_from_device();
    wait->release();
    finish_search();
    EXPECT_EQ(sim->received().size(), 3u);
    EXPECT_FALSE(log_messages().contains(kNotFound));
    EXPECT_TRUE(dialogs->calls.empty());
}

TEST_F(Search, APortThatCannotBeOpenedEndsWithoutAFind) {
    begin();
    const std::string missing = "/dev/ttr-no-such-port";
    set_extra_ports({sim->port_path(), missing});
    app->refresh_ports();
    app->widgets().port_var.set(QString::fromStdString(missing));
    ASSERT_EQ(app->widgets().port_var.get().toStdString(), missing);
    clear_log_text();

    app->widgets().auto_search_btn->click();
    finish_search();

    // Each combination line is followed by its failure, which names the port.
    const QStringList log = log_messages();
    const QStringList combinations = all_combination_lines();
    ASSERT_EQ(log.size(), 2 + 2 * combinations.size() + 1) << log.join('\n').toStdString();
    EXPECT_EQ(log.mid(0, 2), (QStringList{kStart, kRange}));
    for (int i = 0; i < combinations.size(); ++i) {
        EXPECT_EQ(log[2 + 2 * i], combinations[i]);
        const QString failure = log[3 + 2 * i];
        EXPECT_TRUE(failure.startsWith("❌ Ошибка при сканировании: ") && failure.contains(missing.c_str()))
            << failure.toStdString();
    }
    EXPECT_EQ(log.back(), kNotFound);
    EXPECT_EQ(wait->calls(), 0);  // no try, so no progress either
    EXPECT_EQ(label(), kFourFields);
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].kind, ScriptedDialogs::Kind::Warning);
    EXPECT_EQ(dialogs->calls[0].title, "Сканирование");
    EXPECT_EQ(dialogs->calls[0].text, "Устройства не найдены!");
    EXPECT_EQ(search_buttons(), kIdle);
}

// All 7650 tries without an answer (the device is at a rate the sweep does
// not try), each returning at once.
TEST_F(Search, AnExhaustedSweepEndsWithoutAFind) {
    begin({1, 4800, Parity::None, StopBits::One}, false);
    wait->hold_at(7650);
    app->widgets().auto_search_btn->click();
    expect_progress_at(7650, QStringLiteral("Сканирование... 100.0%"));
    finish_search();

    EXPECT_EQ(lines_starting("🔍"), all_combination_lines());
    EXPECT_EQ(log_messages().back(), kNotFound);
    EXPECT_EQ(wait->calls(), 7650);
    EXPECT_EQ(label(), kFourFields);
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].text, "Устройства не найдены!");
    EXPECT_EQ(search_buttons(), kIdle);
}

}  // namespace
}  // namespace ttr::testing

namespace ttr::testing {
namespace {

// The paced wait never lets a search run on silently past its limit: a
// request the simulator never got fails the test, with its frames.
TEST(PacedWaitLimit, ARequestTheSimulatorNeverGotFailsTheTestWithItsFrames) {
    sim::DeviceSimulator sim;
    SerialPort port;
    port.open(sim.port_path(), LineSettings{});
    PacedWait wait(sim);
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(wait.sleeper()(port, 0.1),
                                           "the simulator did not receive request 1 within 5 s");
}

}  // namespace
}  // namespace ttr::testing
