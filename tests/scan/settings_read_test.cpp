// The settings read after a find, on a link of its own to the simulator.
#include "modbus/registers.h"
#include "search_fixture.h"

using namespace std::chrono_literals;

namespace ttr::testing {
namespace {

class SettingsRead : public Searching {
protected:
    std::pair<QString, QString> read(const std::function<void(sim::DeviceSimulator&)>& setup, bool stale) {
        begin();
        setup(*sim);
        const sim::DeviceSettings line = sim->settings();
        SerialPort port;
        port.open(sim->port_path(), {line.baudrate, line.parity, line.stop_bits, 0.1});
        if (stale) {
            // An answer nobody read is waiting when the settings read starts.
            port.write_all(create_modbus_command(1, 3, hreg::MB_ADDR, 1));
            EXPECT_TRUE(sim->wait_for(sim::Direction::Sent, 1, 5s));
            const auto end = std::chrono::steady_clock::now() + 5s;
            while (port.bytes_waiting() < 7 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
            EXPECT_EQ(port.bytes_waiting(), 7u);
            wait->count_outside_exchange();
        }
        DeviceSearch search(*app, wait->sleeper());
        return search.read_device_settings(port, 1);
    }
};

TEST_F(SettingsRead, NamesWhatTheRegistersHoldAndNothingElse) {
    using Setup = std::function<void(sim::DeviceSimulator&)>;
    const auto fault = [](sim::Fault f, int reg) {
        return Setup([f, reg](sim::DeviceSimulator& s) { s.add_fault({f, fn::kReadHolding, reg}); });
    };
    const struct {
        const char* name;
        Setup setup;
        bool stale;
        const char* parity;
        const char* stop_bits;
    } cases[] = {
        {"defaults", [](sim::DeviceSimulator&) {}, false, "Нет", "1"},
        {"odd, two stop bits",
         [](sim::DeviceSimulator& s) {
             s.set_holding(hreg::UART_PARITY, 2);
             s.set_holding(hreg::UART_STOP_BITS, 2);
         },
         false, "Нечетность", "2"},
        {"even", [](sim::DeviceSimulator& s) { s.set_holding(hreg::UART_PARITY, 1); }, false, "Четность", "1"},
        {"values without a name",
         [](sim::DeviceSimulator& s) {
             s.set_holding(hreg::UART_PARITY, 7);
             s.set_holding(hreg::UART_STOP_BITS, 0);
         },
         false, "Неизвестно (7)", "Неизвестно (0)"},
        {"silent stop bits", fault(sim::fault::Silence{}, hreg::UART_STOP_BITS), false, "Нет", "Неизвестно"},
        {"parity with a bad CRC", fault(sim::fault::BadCrc{}, hreg::UART_PARITY), false, "Неизвестно", "1"},
        {"parity from another address", fault(sim::fault::WrongAddress{}, hreg::UART_PARITY), false, "Неизвестно",
         "1"},
        {"stop bits refused", fault(sim::fault::Exception{2}, hreg::UART_STOP_BITS), false, "Нет", "Неизвестно"},
        {"stop bits cut short", fault(sim::fault::Cut{5}, hreg::UART_STOP_BITS), false, "Нет", "Неизвестно"},
        {"a stale answer waiting", [](sim::DeviceSimulator&) {}, true, "Нет", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [parity, stop_bits] = read(c.setup, c.stale);
        EXPECT_EQ(parity, QString::fromUtf8(c.parity));
        EXPECT_EQ(stop_bits, QString::fromUtf8(c.stop_bits));
        EXPECT_TRUE(log_messages().isEmpty()) << log_messages().join('\n').toStdString();
        TearDown();
    }
}

TEST_F(SettingsRead, AFailingLinkLogsAndNamesNothing) {
    begin();
    SerialPort closed;
    DeviceSearch search(*app, wait->sleeper());
    const auto [parity, stop_bits] = search.read_device_settings(closed, 1);
    EXPECT_EQ(parity, "Неизвестно");
    EXPECT_EQ(stop_bits, "Неизвестно");
    pump(50ms);
    ASSERT_EQ(log_messages().size(), 1);
    EXPECT_TRUE(log_messages()[0].startsWith("❌ Ошибка чтения настроек устройства: ")) << log_messages()[0].toStdString();
}

}  // namespace
}  // namespace ttr::testing
