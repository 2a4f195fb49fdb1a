#include <QPushButton>

#include "connected_fixture.h"
#include "modbus/registers.h"

using namespace std::chrono_literals;
using ttr::Parity;
using ttr::StopBits;

namespace {

class ConnectionParams : public Connected {
protected:
    void write(const QString& address, const QString& baud, const QString& parity, const QString& stopbits) {
        app->conn_address_var.set(address);
        app->conn_baud_var.set(baud);
        app->conn_parity_var.set(parity);
        app->conn_stopbits_var.set(stopbits);
        app->write_conn_params_btn->click();
    }
    std::vector<std::string> received_hex() {
        std::vector<std::string> out;
        for (const auto& frame : sim->received()) out.push_back(ttr::to_hex(frame.bytes));
        return out;
    }
};

TEST_F(ConnectionParams, UnchangedSettingsAreWrittenAndConfirmed) {
    write("1", "9600", "Нет", "1");
    EXPECT_EQ(received_hex(), (std::vector<std::string>{"010600000001480A", "010600010060D822",
                                                        "010600020000280A", "010600030001B80A"}));
    EXPECT_EQ(log_messages(), (QStringList{"📝 Запись параметров подключения на устройство...",
                                           "📍 Запись адреса: 1", "📊 Запись скорости: 96",
                                           "🔧 Запись четности: Нет", "⏹️ Запись стоп-битов: 1",
                                           "✅ Параметры подключения записаны на устройство"}));
    // The echoes were taken: the next read gets its own reply.
    clear_log_text();
    app->temp_btn->click();
    EXPECT_EQ(log_messages().back(), "🌡️ Температура реле: 25 °C");
}

TEST_F(ConnectionParams, ANewAddressLeavesTheLaterWritesUnconfirmed) {
    write("5", "19200", "Четность", "2");
    // All four go to the address in use, 0.2 s apart.
    EXPECT_EQ(received_hex(), (std::vector<std::string>{"01060000000549C9", "0106000100C0D85A",
                                                        "010600020001E9CA", "010600030002F80B"}));
    const auto frames = sim->received();
    ASSERT_EQ(frames.size(), 4u);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        // Paced by the 0.2 s pauses; the margin is for a busy simulator thread.
        EXPECT_GE(frames[i].time - frames[i - 1].time, 150ms);
    }
    // The device took address 5 after its first echo, so it ignored the rest.
    EXPECT_EQ(sim->settings().address, 5);
    const QStringList log = log_messages();
    ASSERT_EQ(log.size(), 6);
    EXPECT_EQ(log[1], "📍 Запись адреса: 5");
    EXPECT_EQ(log[2], "📊 Запись скорости: 192");
    EXPECT_EQ(log[3], "🔧 Запись четности: Четность");
    EXPECT_EQ(log[4], "⏹️ Запись стоп-битов: 2");
    EXPECT_EQ(log[5],
              "⚠️ Устройство не подтвердило запись: UART_BAUD (нет ответа), UART_PARITY (нет ответа), "
              "UART_STOP_BITS (нет ответа). Оно может уже работать с новым адресом или параметрами связи.");
    // The record follows what was written; the link stays as it was.
    EXPECT_EQ(app->device_address, 5);
    EXPECT_EQ(app->device_baudrate, 19200);
    EXPECT_EQ(app->device_parity, Parity::Even);
    EXPECT_EQ(app->device_stop_bits, StopBits::Two);
    EXPECT_EQ(app->parity_text.get(), "Четность");
    EXPECT_EQ(app->stop_bits_text.get(), "2 стоп-бита");
    EXPECT_TRUE(app->serial_conn.is_open());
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
    EXPECT_EQ(app->device_address, 1);
}

TEST_F(ConnectionParams, APortGoneAfterTheFirstWriteStopsWithTheFailureLine) {
    // The first write's echo is the last thing the device does.
    sim->add_fault(ttr::sim::FaultRule{ttr::sim::fault::HangUp{}, std::nullopt, std::nullopt, 1});
    write("1", "9600", "Нет", "1");
    const QStringList log = log_messages();
    ASSERT_GE(log.size(), 3);
    EXPECT_EQ(log[1], "📍 Запись адреса: 1");
    EXPECT_TRUE(log.back().startsWith("❌ Ошибка записи параметров подключения: ")) << log.back().toStdString();
    EXPECT_FALSE(log.contains("✅ Параметры подключения записаны на устройство"));
}

}  // namespace
