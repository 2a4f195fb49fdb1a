#include <QPushButton>
#include <algorithm>

#include "connected_fixture.h"
#include "modbus/registers.h"

using namespace std::chrono_literals;
using ttr::Parity;
using ttr::StopBits;

namespace {

class ConnectionParams : public Connected {
protected:
    void SetUp() override {
        Connected::SetUp();
        // As connecting leaves it: the barcode the device was identified with.
        app->state().device_barcode = barcode();
    }
    long long barcode() const {
        return static_cast<long long>(sim->input(ttr::ireg::BARCODE_HI)) * 65536 + sim->input(ttr::ireg::BARCODE_LO);
    }
    void write(const QString& address, const QString& baud, const QString& parity, const QString& stopbits) {
        app->widgets().conn_address_var.set(address);
        app->widgets().conn_baud_var.set(baud);
        app->widgets().conn_parity_var.set(parity);
        app->widgets().conn_stopbits_var.set(stopbits);
        app->widgets().write_conn_params_btn->click();
    }
    std::vector<std::string> received_hex() {
        std::vector<std::string> out;
        for (const auto& frame : sim->received()) out.push_back(ttr::to_hex(frame.bytes));
        return out;
    }
    QStringList manual_row() const {
        return {app->widgets().address_var.get(), app->widgets().manual_baud_var.get(), app->widgets().manual_parity_var.get(),
                app->widgets().manual_stopbits_var.get()};
    }
};

TEST_F(ConnectionParams, UnchangedSettingsAreWrittenAndConfirmed) {
    write("1", "9600", "Нет", "1");
    // The four writes, then the barcode at the settings the device is at now.
    EXPECT_EQ(received_hex(), (std::vector<std::string>{"010600000001480A", "010600010060D822",
                                                        "010600020000280A", "010600030001B80A",
                                                        "01040000000131CA", "010400010001600A"}));
    EXPECT_EQ(log_messages(), (QStringList{"📝 Запись параметров подключения на устройство...",
                                           "📍 Запись адреса: 1", "📊 Запись скорости: 96",
                                           "🔧 Запись четности: Нет", "⏹️ Запись стоп-битов: 1",
                                           "✅ Параметры подключения записаны на устройство",
                                           "🔗 Устройство отвечает с новыми параметрами (Адрес: 1, Скорость: 9600, "
                                           "Четность: Нет, Стоп-биты: 1), штрих-код тот же; подключение продолжено"}));
    // The echoes were taken: the next read gets its own reply.
    clear_log_text();
    app->widgets().temp_btn->click();
    EXPECT_EQ(log_messages().back(), "🌡️ Температура реле: 25 °C");
}

// Each write goes where the device is after the one before; the window
// follows it there, confirms it by its barcode and goes on talking to it.
TEST_F(ConnectionParams, TheWindowFollowsTheDeviceToItsNewSettings) {
    write("5", "19200", "Четность", "2");
    // The new address asked first (nobody answers there), then the writes.
    EXPECT_EQ(received_hex(), (std::vector<std::string>{"050300000001858E", "01060000000549C9", "0506000100C0D9DE",
                                                        "050600020001E84E", "050600030002F98F",
                                                        "050400000001304E", "050400010001618E"}));
    const auto frames = sim->received();
    ASSERT_EQ(frames.size(), 7u);
    for (std::size_t i = 2; i < 5; ++i) {
        // Each echo is waited out for 0.2 s; the margin is for a busy simulator thread.
        EXPECT_GE(frames[i].time - frames[i - 1].time, 150ms);
    }
    EXPECT_EQ(sim->settings().address, 5);
    EXPECT_EQ(sim->settings().baudrate, 19200);
    EXPECT_EQ(sim->settings().parity, Parity::Even);
    EXPECT_EQ(sim->settings().stop_bits, StopBits::Two);
    const QStringList log = log_messages();
    ASSERT_EQ(log.size(), 7) << log.join('\n').toStdString();
    EXPECT_EQ(log[1], "📍 Запись адреса: 5");
    EXPECT_EQ(log[2], "📊 Запись скорости: 192");
    EXPECT_EQ(log[3], "🔧 Запись четности: Четность");
    EXPECT_EQ(log[4], "⏹️ Запись стоп-битов: 2");
    EXPECT_EQ(log[5], "✅ Параметры подключения записаны на устройство");
    EXPECT_EQ(log[6], "🔗 Устройство отвечает с новыми параметрами (Адрес: 5, Скорость: 19200, Четность: Четность, "
                      "Стоп-биты: 2), штрих-код тот же; подключение продолжено");
    EXPECT_EQ(app->state().device_address, 5);
    EXPECT_EQ(app->state().device_baudrate, 19200);
    EXPECT_EQ(app->state().device_parity, Parity::Even);
    EXPECT_EQ(app->state().device_stop_bits, StopBits::Two);
    EXPECT_EQ(app->state().parity_text.get(), "Четность");
    EXPECT_EQ(app->state().stop_bits_text.get(), "2 стоп-бита");
    EXPECT_EQ(app->state().serial_conn.settings().baudrate, 19200);
    EXPECT_EQ(app->state().serial_conn.settings().parity, Parity::Even);
    EXPECT_EQ(app->state().serial_conn.settings().stop_bits, StopBits::Two);
    EXPECT_TRUE(app->state().is_connected);
    EXPECT_EQ(manual_row(), (QStringList{"5", "19200", "Четность", "2"}));
    EXPECT_TRUE(app->widgets().device_info_label->text().startsWith(
        "Адрес: 5, Скорость: 19200, Четность: Четность, Стоп-биты: 2 стоп-бита, Штрих-код: " +
        QString::number(barcode())))
        << app->widgets().device_info_label->text().toStdString();
    // Later reads go where the device is.
    clear_log_text();
    app->widgets().temp_btn->click();
    EXPECT_EQ(log_messages().back(), "🌡️ Температура реле: 25 °C");
}

// Polling waits while the device moves and goes on where it is now, with no
// failure between.
TEST_F(ConnectionParams, PollingGoesOnAtTheNewSettings) {
    app->widgets().auto_poll_var.set(true);
    app->toggle_auto_polling();
    ASSERT_TRUE(pump_until([&] { return sim->received().size() >= 2; }, 5s));
    write("5", "19200", "Нет", "1");
    const std::size_t after_write = sim->received().size();
    ASSERT_TRUE(pump_until([&] { return sim->received().size() >= after_write + 3; }, 5s));
    const QStringList log = log_messages();
    EXPECT_TRUE(log.contains("✅ Параметры подключения записаны на устройство")) << log.join('\n').toStdString();
    EXPECT_FALSE(log.contains("❌ Нет активного подключения")) << log.join('\n').toStdString();
    for (const QString& line : log) EXPECT_FALSE(line.contains("не получен")) << line.toStdString();
    const auto frames = sim->received();
    for (std::size_t i = after_write; i < frames.size(); ++i) EXPECT_EQ(frames[i].bytes.at(0), 5) << i;
    EXPECT_TRUE(app->state().auto_polling_enabled);
    app->widgets().auto_poll_var.set(false);
    app->toggle_auto_polling();
}

// Where the window cannot follow, it disconnects and leaves in the manual
// row the settings at which the device should answer: one click takes the
// operator back to it.
TEST_F(ConnectionParams, AWriteTheDeviceRefusesDisconnectsAndSaysWhereTheDeviceIs) {
    sim->add_fault(ttr::sim::FaultRule{ttr::sim::fault::Exception{4}, 6, ttr::hreg::UART_PARITY});
    write("5", "19200", "Четность", "2");
    // The stop bits are not written after a refused write.
    EXPECT_EQ(received_hex(), (std::vector<std::string>{"050300000001858E", "01060000000549C9", "0506000100C0D9DE",
                                                        "050600020001E84E"}));
    const QStringList log = log_messages();
    const auto has = [&](const QString& line) { return log.contains(line); };
    EXPECT_TRUE(has("📍 Запись адреса: 5"));
    EXPECT_TRUE(has("📊 Запись скорости: 192"));
    EXPECT_TRUE(has("🔧 Запись четности: Четность"));
    EXPECT_FALSE(has("⏹️ Запись стоп-битов: 2"));
    EXPECT_FALSE(has("✅ Параметры подключения записаны на устройство"));
    EXPECT_TRUE(has("📋 Подтверждено устройством: MB_ADDR, UART_BAUD")) << log.join('\n').toStdString();
    EXPECT_TRUE(has("📍 Устройство должно отвечать: Адрес: 5, Скорость: 19200, Четность: Нет, Стоп-биты: 1. "
                    "Эти параметры — в строке ручного подключения: нажмите «ПОДКЛЮЧИТЬ»"))
        << log.join('\n').toStdString();
    EXPECT_FALSE(app->state().is_connected);
    EXPECT_FALSE(app->state().serial_conn.is_open());
    EXPECT_EQ(app->widgets().status_text->text(), "НЕ ПОДКЛЮЧЕНО");
    EXPECT_EQ(manual_row(), (QStringList{"5", "19200", "Нет", "1"}));

    app->widgets().manual_connect_btn->click();
    EXPECT_TRUE(app->state().is_connected) << log_messages().join('\n').toStdString();
}

// Another module answering at the new settings is not the one the window
// was talking to.
TEST_F(ConnectionParams, AnotherBarcodeAtTheNewSettingsDisconnects) {
    app->state().device_barcode = barcode() + 1;
    write("7", "9600", "Нет", "1");
    const QStringList log = log_messages();
    EXPECT_FALSE(log.contains("✅ Параметры подключения записаны на устройство"));
    EXPECT_TRUE(log.contains(QStringLiteral("❌ Ошибка записи параметров подключения: С новыми настройками отвечает "
                                            "другое устройство: штрих-код %1 вместо %2")
                                 .arg(barcode())
                                 .arg(barcode() + 1)))
        << log.join('\n').toStdString();
    EXPECT_FALSE(app->state().is_connected);
    EXPECT_EQ(app->widgets().status_text->text(), "НЕ ПОДКЛЮЧЕНО");
    EXPECT_EQ(manual_row(), (QStringList{"7", "9600", "Нет", "1"}));
}

// Another module on the line at 3 beside the connected one at 1.
class ConnectionParamsOnABus : public ConnectionParams {
protected:
    void SetUp() override {
        ttr::testing::DeviceFixture::SetUp();
        ttr::sim::SimulatorOptions options;
        options.addresses = {1, 3};
        start_with(options);
        app->state().serial_conn.open(sim->port_path(), {});
        app->state().is_connected = true;
        app->state().parity_text.set(QStringLiteral("Нет"));
        app->update_connection_status(true);
        app->state().device_barcode = barcode();
        clear_log_text();
    }
};

// A taken address is refused before anything is written: the device has not
// moved, so the window stays connected to it where it is.
TEST_F(ConnectionParamsOnABus, ATakenAddressIsRefusedAndTheConnectionStays) {
    write("3", "9600", "Нет", "1");
    for (const auto& frame : sim->received()) EXPECT_NE(frame.bytes.at(1), 6) << ttr::to_hex(frame.bytes);
    const QStringList log = log_messages();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& l) {
        return l.startsWith("❌ Ошибка записи параметров подключения: адрес 3 занят");
    })) << log.join('\n').toStdString();
    EXPECT_FALSE(log.contains("📴 Соединение разорвано")) << log.join('\n').toStdString();
    EXPECT_TRUE(app->state().is_connected);
    EXPECT_TRUE(app->state().serial_conn.is_open());
    EXPECT_EQ(app->widgets().status_text->text(), "ПОДКЛЮЧЕНО");
    EXPECT_EQ(app->state().device_address, 1);
    clear_log_text();
    app->widgets().temp_btn->click();
    EXPECT_EQ(log_messages().back(), "🌡️ Температура реле: 25 °C");
}

TEST_F(ConnectionParams, BadAddressesAreRefusedBeforeAnythingIsSent) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "адрес «» не число"},
        {"abc", "адрес «abc» не число"},
        {"0", "адрес 0 вне диапазона 1-255"},
        {"256", "адрес 256 вне диапазона 1-255"},
        {"+0_300", "адрес 300 вне диапазона 1-255"},
        // Too long for any integer, yet a whole number: out of range too.
        {" 99999999999999999999 ", "адрес 99999999999999999999 вне диапазона 1-255"},
    };
    for (const auto& [address, reason] : cases) {
        clear_log_text();
        write(QString::fromUtf8(address), "9600", "Нет", "1");
        EXPECT_EQ(log_messages(), QStringList{QStringLiteral("❌ Ошибка записи параметров подключения: ") +
                                              QString::fromUtf8(reason)});
    }
    EXPECT_TRUE(sim->received().empty());
    EXPECT_EQ(app->state().device_address, 1);
}

TEST_F(ConnectionParams, APortGoneAfterTheFirstWriteStopsWithTheFailureLine) {
    // The first write's echo is the last thing the device does.
    sim->add_fault(ttr::sim::FaultRule{ttr::sim::fault::HangUp{}, std::nullopt, std::nullopt, 1});
    write("1", "9600", "Нет", "1");
    const QStringList log = log_messages();
    ASSERT_GE(log.size(), 3);
    EXPECT_EQ(log[1], "📍 Запись адреса: 1");
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const QString& l) { return l.startsWith("❌ Ошибка записи параметров подключения: "); }))
        << log.join('\n').toStdString();
    EXPECT_FALSE(log.contains("✅ Параметры подключения записаны на устройство"));
    // The device took the address it had: it should answer there.
    EXPECT_TRUE(log.back().startsWith("📍 Устройство должно отвечать: Адрес: 1, Скорость: 9600")) << log.back().toStdString();
    EXPECT_FALSE(app->state().is_connected);
}

}  // namespace
