// The window "Шина" against the simulator's bus: the table, connecting from
// it, a new address (free and taken), the conflict row, "СТОП", and the
// buttons while the main window holds the port.
#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTemporaryDir>

#include "bus/bus_window.h"
#include "device_fixture.h"
#include "link/ports.h"
#include "modbus/registers.h"
#include "tcp_gateway.h"

namespace ttr::testing {
namespace {

using namespace std::chrono_literals;

// Drives the bus window by mouse clicks and direct calls against a simulated bus, then compares
// its rows, the log, the dialogs and the frames the simulator received. start_bus() places the
// modules and opens the window, and must come before the other helpers, which use the window
// pointer it sets; find() runs a whole census. The work runs in the background, so the tests pump
// the event loop until busy() turns false before they look at results. The main window and the bus
// window share one port, and many tests check that one waits for the other.
class BusWindowTest : public DeviceFixture {
protected:
    // A module at each address (an address twice: two modules there).
    void start_bus(const std::vector<int>& addresses, int last_address = 15) {
        sim::SimulatorOptions options;
        options.addresses = addresses;
        start_with(options);
        QTest::mouseClick(app->window().bus_btn, Qt::LeftButton);
        window = app->bus().window();
        ASSERT_NE(window, nullptr);
        // Bounds the census, since each silent address costs a wait for a reply. Tests that need a
        // census still running when they act pass 247, the highest Modbus address.
        window->last_address = last_address;  // the bus's modules lie below
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // "Найти модули", and the census to its end.
    void find() {
        ASSERT_TRUE(window->find_btn->isEnabled()) << window->find_btn->toolTip().toStdString();
        QTest::mouseClick(window->find_btn, Qt::LeftButton);
        ASSERT_TRUE(pump_until([&] { return !window->busy(); }, 60s)) << log_messages().join('\n').toStdString();
        pump(50ms);  // the rows' tasks posted before the end
    }
    // Keeps the order of the rows, so comparing the result with a list also checks that they are
    // sorted by address.
    std::vector<int> addresses() const {
        std::vector<int> out;
        for (const auto& row : window->rows()) out.push_back(row.address);
        return out;
    }
    // Reads the text on screen, not the row data, and finds the row by its address because
    // positions shift as modules are added. A missing row gives "<no row>" and not an empty text,
    // so it cannot pass for a failed read.
    QString cell(int address, int column) const {
        for (int r = 0; r < window->table->rowCount(); ++r) {
            if (window->table->item(r, bus::kAddress)->text() == QString::number(address)) {
                return window->table->item(r, column)->text();
            }
        }
        return QStringLiteral("<no row>");
    }
    // Checks that the selection took hold, since connecting and readdressing act on the selected
    // row.
    void select(int address) {
        window->select_address(address);
        ASSERT_TRUE(window->table->selectionModel()->hasSelection());
    }
    // Wants the whole line; logged_start() serves lines whose end varies or does not matter to the
    // test.
    bool logged(const QString& line) const { return log_messages().contains(line); }
    bool logged_start(const QString& head) const {
        for (const QString& line : log_messages()) {
            if (line.startsWith(head)) return true;
        }
        return false;
    }

    bus::BusWindow* window = nullptr;
};

TEST_F(BusWindowTest, TheTableShowsEveryModuleByAddressWithItsBarcodeAndEveryExchangeIsLogged) {
    start_bus({12, 3, 7});
    find();
    EXPECT_EQ(addresses(), (std::vector<int>{3, 7, 12}));
    // Module i of the bus has barcode 123456 + i and runs i degrees warmer.
    EXPECT_EQ(cell(12, bus::kBarcode), QStringLiteral("123456"));
    // The index follows the order given to start_bus(), not the address: 12 is module 0, 3 is
    // module 1 and 7 is module 2. So address 3 has 123456 + 1.
    EXPECT_EQ(cell(3, bus::kBarcode), QStringLiteral("123457"));
    EXPECT_EQ(cell(7, bus::kBarcode), QStringLiteral("123458"));
    EXPECT_EQ(cell(3, bus::kTemperature), QStringLiteral("26 °C"));
    EXPECT_EQ(cell(7, bus::kSupply), QStringLiteral("12.0 В"));
    EXPECT_EQ(cell(7, bus::kParity), QStringLiteral("Нет"));
    EXPECT_EQ(cell(7, bus::kStopBits), QStringLiteral("1"));
    EXPECT_FALSE(cell(7, bus::kFirmware).isEmpty());
    EXPECT_FALSE(cell(7, bus::kReply).isEmpty());
    EXPECT_TRUE(window->progress_label->text().startsWith(QStringLiteral("Найдено модулей: 3 (адреса 1-15")))
        << window->progress_label->text().toStdString();
    // The silent address 1 and the answer of 3, in hex.
    EXPECT_TRUE(logged(QStringLiteral("📤 Отправлена команда: 010300000001840A")));
    // Address 03, function 03, first register 0000, count 0001, then the checksum. The answer
    // below carries two data bytes, 0003: register 0 holds the module's own address.
    EXPECT_TRUE(logged(QStringLiteral("📤 Отправлена команда: 03030000000185E8")));
    EXPECT_TRUE(logged_start(QStringLiteral("📥 Получен ответ от slave: 0303020003")));
    EXPECT_TRUE(logged(QStringLiteral("✅ Модуль по адресу 7: штрих-код 123458")));
}

TEST_F(BusWindowTest, AFailedReadLeavesItsCellEmptyAndTheTableIsSavedAsCsv) {
    start_bus({3, 7});
    // Only the supply reading of the module at 7 goes unanswered. Its row must still appear with
    // the other readings, and module 3 must not be affected.
    sim->add_fault({sim::fault::Silence{}, fn::kReadInput, ireg::VCC_MV, 0, -1, 7});
    find();
    EXPECT_EQ(cell(7, bus::kSupply), QString());
    EXPECT_EQ(cell(3, bus::kSupply), QStringLiteral("12.0 В"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bus.csv"));
    // Prepared before the click, because the click is what brings up the save dialog.
    dialogs->answer_save(path);
    QTest::mouseClick(window->save_csv_btn, Qt::LeftButton);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll().mid(3)).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("3,123456,"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("7,123457,"))) << lines[2].toStdString();
    // Field 6 is the supply, after address, barcode, firmware, parity, stop bits and temperature:
    // the failed reading is empty in the file too.
    EXPECT_EQ(lines[2].split(QLatin1Char(','))[6], QString());
    EXPECT_TRUE(logged(QStringLiteral("💾 Таблица шины сохранена в CSV: %1 (строк: 2)").arg(path)));
}

TEST_F(BusWindowTest, ADoubleClickConnectsTheMainWindowToThatModuleAndTheButtonsWaitForTheDisconnect) {
    start_bus({3, 7, 12});
    find();
    select(7);
    // Row 1 is the module at 7, as the rows stand in the order 3, 7, 12.
    const QRect cell_rect = window->table->visualItemRect(window->table->item(1, bus::kBarcode));
    ASSERT_FALSE(cell_rect.isEmpty());
    // QTest's double click is the second press of a pair: the first comes before it.
    QTest::mouseClick(window->table->viewport(), Qt::LeftButton, {}, cell_rect.center());
    QTest::mouseDClick(window->table->viewport(), Qt::LeftButton, {}, cell_rect.center());
    ASSERT_TRUE(pump_until([&] { return app->state().is_connected.load(); }, 10s)) << log_messages().join('\n').toStdString();
    EXPECT_EQ(app->widgets().address_var.get(), QStringLiteral("7"));
    EXPECT_EQ(app->widgets().manual_baud_var.get(), QStringLiteral("9600"));
    // The barcode proves which module answered: address 7 is module 1 of this bus, hence 123457.
    EXPECT_EQ(app->state().device_barcode, 123457);
    EXPECT_TRUE(logged(QStringLiteral("🔗 Подключение к модулю по адресу 7 из таблицы шины")));
    EXPECT_TRUE(logged(QStringLiteral("✅ Успешно подключено к устройству 07")));

    // Brings the buttons up to date with the connection at once, here and again after the
    // disconnect, so the checks need no waiting.
    window->refresh_buttons();
    for (QPushButton* b : {window->find_btn, window->connect_btn, window->new_address_btn}) {
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
        // The tooltip names the button that frees the port, so the operator learns why these three
        // are disabled and what to do.
        EXPECT_TRUE(b->toolTip().contains(QStringLiteral("ОТКЛЮЧИТЬ"))) << b->toolTip().toStdString();
    }
    app->disconnect_from_device();
    window->refresh_buttons();
    EXPECT_TRUE(window->find_btn->isEnabled());
    EXPECT_TRUE(window->find_btn->toolTip().isEmpty());
    EXPECT_TRUE(window->connect_btn->isEnabled());
}

TEST_F(BusWindowTest, WhileTheMainWindowSearchesTheBusWindowWaits) {
    start_bus({3});
    app->start_auto_scan();
    window->refresh_buttons();
    EXPECT_FALSE(window->find_btn->isEnabled());
    EXPECT_TRUE(window->find_btn->toolTip().contains(QStringLiteral("АВТОПОИСК"))) << window->find_btn->toolTip().toStdString();
    window->find_modules();  // refused as the button is
    EXPECT_FALSE(window->busy());
    app->stop_auto_scan();
    // stop_auto_scan() does not itself wait for the thread's end. The port is free only when the
    // scanning thread has finished, so the buttons are checked after that.
    ASSERT_TRUE(pump_until([&] { return !app->state().scanning_thread->running(); }, 20s));
    window->refresh_buttons();
    EXPECT_TRUE(window->find_btn->isEnabled());
}

TEST_F(BusWindowTest, ANewAddressGoesToAFreeAddressAndATakenOneIsRefused) {
    // 12 lies beyond the census's range here: not in the table, but on the bus.
    start_bus({3, 7, 12}, 10);
    find();
    ASSERT_EQ(addresses(), (std::vector<int>{3, 7}));

    select(3);
    // Takes the place of the question to the operator and answers it with 5. It also checks that
    // the question is given the selected module's present address.
    window->ask_address = [](QWidget*, int current) {
        EXPECT_EQ(current, 3);
        return std::optional<int>(5);
    };
    QTest::mouseClick(window->new_address_btn, Qt::LeftButton);
    ASSERT_TRUE(pump_until([&] { return !window->busy(); }, 10s));
    pump(50ms);
    // Simulator settings are indexed by the module's place in start_bus(), so index 0 remains the
    // same module after its address changes from 3 to 5.
    EXPECT_EQ(sim->settings(0).address, 5);
    // The row moves with the module: 5 appears and no row is left behind at 3.
    EXPECT_EQ(addresses(), (std::vector<int>{5, 7}));
    EXPECT_EQ(cell(5, bus::kBarcode), QStringLiteral("123456"));
    EXPECT_TRUE(logged(QStringLiteral("✏️ Новый адрес модуля по адресу 3 (штрих-код 123456): 5")));
    EXPECT_TRUE(logged(QStringLiteral("✅ Адрес 5 свободен: там никто не отвечает")));
    EXPECT_TRUE(logged_start(QStringLiteral("📝 MB_ADDR = 5: ")));
    EXPECT_TRUE(logged_start(QStringLiteral("✅ Модуль теперь по адресу 5")));
    // Still sent to the old address: 03, function 06 for writing one register, register 0000,
    // value 0005, then the checksum.
    EXPECT_TRUE(logged(QStringLiteral("📤 Отправлена команда: 030600000005482B")));
    // Each step stands between the exchanges it follows and those after it:
    // found free before the write goes out, the write told before the
    // barcode is read at the new address.
    const QStringList log = log_messages();
    // Gives the position of the first line with that beginning, or -1 if there is none. A missing
    // left-hand line would count as early, but the checks above have already shown that those
    // lines exist.
    const auto at = [&](const QString& head) {
        for (int i = 0; i < log.size(); ++i) {
            if (log[i].startsWith(head)) return i;
        }
        return -1;
    };
    EXPECT_LT(at(QStringLiteral("✅ Адрес 5 свободен")), at(QStringLiteral("📤 Отправлена команда: 030600000005482B")))
        << log.join('\n').toStdString();
    EXPECT_LT(at(QStringLiteral("📝 MB_ADDR = 5: ")), at(QStringLiteral("📤 Отправлена команда: 050400000001304E")))
        << log.join('\n').toStdString();

    // Taken by a row of the table: refused before anything is sent.
    sim->clear_frames();
    select(5);
    window->ask_address = [](QWidget*, int) { return std::optional<int>(7); };
    window->new_address();
    // Asked without pumping: the refusal comes from the table alone, so no background work may
    // have begun.
    EXPECT_FALSE(window->busy());
    EXPECT_TRUE(sim->received().empty());
    // Taken by a module the table does not show: the bus is asked, and nothing written.
    window->ask_address = [](QWidget*, int) { return std::optional<int>(12); };
    window->new_address();
    ASSERT_TRUE(pump_until([&] { return !window->busy(); }, 10s));
    pump(50ms);
    // Both modules keep their addresses: the one that was to move and the one that already holds
    // 12.
    EXPECT_EQ(sim->settings(0).address, 5);
    EXPECT_EQ(sim->settings(2).address, 12);
    // Byte 1 of a frame is the function code, after the address. Questions to address 12 are
    // expected, but no frame may be a write.
    for (const auto& f : sim->received()) EXPECT_NE(f.bytes[1], fn::kWriteSingle) << to_hex(f.bytes);
    EXPECT_TRUE(logged_start(QStringLiteral("❌ Ошибка смены адреса: адрес 12 занят: там отвечает другой модуль")));
    EXPECT_EQ(addresses(), (std::vector<int>{5, 7}));
    const auto warnings = dialogs->of_kind(ScriptedDialogs::Kind::Warning);
    // One warning for each refusal, in the order they were made: 7 from the table, 12 from the
    // bus.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(warnings[0].text.contains(QStringLiteral("адрес 7 занят")));
    EXPECT_TRUE(warnings[1].text.contains(QStringLiteral("адрес 12 занят")));
}

TEST_F(BusWindowTest, TwoModulesAtOneAddressGetTheConflictRowWhichCannotBeConnectedOrReaddressed) {
    start_bus({3, 9, 9});
    find();
    EXPECT_EQ(addresses(), (std::vector<int>{3, 9}));
    // Two modules answering at once garble each other's reply, so no barcode can be read and the
    // cell carries the conflict text instead.
    EXPECT_EQ(cell(9, bus::kBarcode), bus::kConflictText);
    EXPECT_TRUE(window->rows()[1].conflict);
    EXPECT_TRUE(logged_start(QStringLiteral("⚠️ Адрес 9: ответ искажён при каждом из 3 запросов")));
    select(9);
    window->refresh_buttons();
    EXPECT_FALSE(window->connect_btn->isEnabled());
    EXPECT_FALSE(window->new_address_btn->isEnabled());
    EXPECT_TRUE(window->connect_btn->toolTip().contains(QStringLiteral("снимите один с линии")));
    select(3);
    // Nothing calls refresh_buttons() this time: changing the selection must be enough to enable
    // the button for a sound row.
    EXPECT_TRUE(window->connect_btn->isEnabled());
}

TEST_F(BusWindowTest, ThroughEitherKindOfGatewayTheCensusFindsTheModulesBehindIt) {
    start_bus({3, 7}, 8);
    for (const PortKind kind : {PortKind::ModbusTcp, PortKind::RtuOverTcp}) {
        sim::GatewayOptions options;
        options.kind = kind;
        options.reply_timeout = 100ms;  // a silent unit's 0x0B comes after it
        // Sits between the window and the simulator's serial port and lives for one turn of the
        // loop, so each kind of gateway gets its own address and leaves the simulated line to the
        // next.
        sim::TcpGateway gateway(sim->port_path(), LineSettings{}, options);
        // The port is set in the main window's field, and the census takes it from there.
        app->widgets().port_var.set(QString::fromStdString(gateway.url()));
        find();
        EXPECT_EQ(addresses(), (std::vector<int>{3, 7})) << gateway.url();
        EXPECT_EQ(cell(7, bus::kBarcode), QStringLiteral("123457"));
        // A gateway sets the speed and parity on its own side, so the log says so instead of
        // listing line settings.
        EXPECT_TRUE(logged_start(QStringLiteral("🔎 Поиск модулей на шине: порт %1, параметры линии задаёт шлюз")
                                     .arg(QString::fromStdString(gateway.url()))));
    }
}

TEST_F(BusWindowTest, StopEndsTheCensusWhereItIsAndKeepsWhatItFound) {
    // 3 is found almost at once and 200 lies far behind it, so a result holding only 3 shows that
    // the census really ended early.
    start_bus({3, 200}, 247);
    QTest::mouseClick(window->find_btn, Qt::LeftButton);
    // Waits for the first row, so that the stop falls in the middle of the census and there is
    // something to keep.
    ASSERT_TRUE(pump_until([&] { return !window->rows().empty(); }, 20s));
    EXPECT_TRUE(window->stop_btn->isEnabled());
    EXPECT_FALSE(window->find_btn->isEnabled());
    QTest::mouseClick(window->stop_btn, Qt::LeftButton);
    // The click only asks for the end; the worker finishes what it is doing first, so the results
    // are read once busy() is false.
    ASSERT_TRUE(pump_until([&] { return !window->busy(); }, 20s));
    pump(50ms);
    EXPECT_EQ(addresses(), std::vector<int>{3});
    EXPECT_TRUE(window->progress_label->text().contains(QStringLiteral("поиск остановлен")))
        << window->progress_label->text().toStdString();
    EXPECT_TRUE(logged(QStringLiteral("⏹️ Поиск модулей остановлен пользователем")));
    EXPECT_TRUE(window->find_btn->isEnabled());
    EXPECT_FALSE(window->stop_btn->isEnabled());
    // The port is free again: the main window connects.
    connect_manually(QStringLiteral("3"));
    EXPECT_TRUE(app->state().is_connected.load());
}

// While the census holds the port, the main window's "АВТОПОИСК" and
// "ПОДКЛЮЧИТЬ" wait for it and say why; its end gives them back.
TEST_F(BusWindowTest, WhileTheCensusHoldsThePortTheMainWindowsSearchAndConnectWait) {
    start_bus({3}, 247);
    QPushButton* search = app->widgets().auto_search_btn;
    QPushButton* connect = app->widgets().manual_connect_btn;
    ASSERT_TRUE(search->isEnabled());
    QTest::mouseClick(window->find_btn, Qt::LeftButton);
    // Checked straight after the click with no pumping between: the main window's buttons must be
    // disabled before the operator could press one.
    for (QPushButton* button : {search, connect}) {
        EXPECT_FALSE(button->isEnabled());
        EXPECT_TRUE(button->toolTip().contains(QStringLiteral("«Шина»"))) << button->toolTip().toStdString();
    }
    QTest::mouseClick(window->stop_btn, Qt::LeftButton);
    // Waits for one button only; the other button, its cleared tooltip and busy() are then checked
    // without further waiting, so they must all be settled by the same moment.
    ASSERT_TRUE(pump_until([&] { return connect->isEnabled(); }, 20s));
    EXPECT_TRUE(search->isEnabled());
    EXPECT_TRUE(search->toolTip().isEmpty());
    EXPECT_FALSE(window->busy());

    // Closing the window during a census gives them back too.
    QTest::mouseClick(window->find_btn, Qt::LeftButton);
    // Makes sure the second census has taken the port, as otherwise the wait after closing would
    // pass without testing anything.
    ASSERT_FALSE(connect->isEnabled());
    window->close();
    ASSERT_TRUE(pump_until([&] { return connect->isEnabled(); }, 20s));
    EXPECT_TRUE(search->isEnabled());
}

TEST_F(BusWindowTest, ConnectingDuringTheCensusEndsItFirstThenConnects) {
    start_bus({3, 7}, 247);
    QTest::mouseClick(window->find_btn, Qt::LeftButton);
    // Both modules are found early, but the range runs to 247, so the census is still going when
    // the connection is asked for.
    ASSERT_TRUE(pump_until([&] { return window->rows().size() == 2; }, 20s));
    select(7);
    // Unlike the search button, this one stays usable during a census.
    ASSERT_TRUE(window->connect_btn->isEnabled());
    QTest::mouseClick(window->connect_btn, Qt::LeftButton);
    // The port has one holder at a time, so the census has to let go before the connection can
    // open; the wait covers both steps.
    ASSERT_TRUE(pump_until([&] { return app->state().is_connected.load(); }, 20s)) << log_messages().join('\n').toStdString();
    EXPECT_FALSE(window->busy());
    EXPECT_EQ(app->state().device_barcode, 123457);
    // Shows that the census was cut short by the connection and did not simply reach its end.
    EXPECT_TRUE(window->progress_label->text().contains(QStringLiteral("поиск остановлен")));
}

TEST_F(BusWindowTest, ClosingTheWindowStopsTheCensusSoThatThePortIsFree) {
    start_bus({3}, 247);
    QTest::mouseClick(window->find_btn, Qt::LeftButton);
    ASSERT_TRUE(pump_until([&] { return !window->rows().empty(); }, 20s));
    window->close();
    // The window object outlives its closing, so it can still be asked whether the worker is done.
    // Only then is the port free for the connection below.
    ASSERT_TRUE(pump_until([&] { return !window->busy(); }, 20s));
    EXPECT_TRUE(logged(QStringLiteral("⏹️ Поиск модулей остановлен пользователем")));
    connect_manually(QStringLiteral("3"));
    EXPECT_TRUE(app->state().is_connected.load());
}

}  // namespace
}  // namespace ttr::testing
