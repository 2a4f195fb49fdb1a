// The settings read after a find, on a link of its own to the simulator.
#include <vector>

#include "modbus/numbers.h"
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
        DeviceSearch search(app->search_context(), wait->sleeper());
        return search.read_device_settings(port, 1, 0.1);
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

// Devices that answer within "Таймаут:" but after 0.1 s, and one whose
// parity answer comes after its wait. Each settings read waits as long as
// the try that found the device, and a late answer goes before the next
// request does: it is never read as another register's value.
TEST_F(SettingsRead, ASlowDeviceShowsItsOwnSettings) {
    const struct {
        const char* name;
        double answer_s;      // the device's response time
        const char* timeout;  // "Таймаут:"
        bool late_parity;     // the parity answer comes 250 ms after its wait
        const char* parity;
        double settings_wait;
    } cases[] = {
        {"answers in 0.05 s", 0.05, "0.5", false, "Нечетность", 0.5},
        {"answers in 0.3 s", 0.3, "0.5", false, "Нечетность", 0.5},
        {"answers in 0.45 s", 0.45, "0.5", false, "Нечетность", 0.5},
        {"a timeout below 0.1 s", 0.03, "0.05", false, "Нечетность", 0.1},
        {"a late parity answer", 0.0, "0.5", true, "Неизвестно", 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Parity 2 shown as the stop bits would read "2".
        begin({1, 9600, Parity::Odd, StopBits::One});
        const auto answer = std::chrono::duration<double>(c.answer_s);
        sim->set_timing({false, std::chrono::duration_cast<std::chrono::microseconds>(answer)});
        wait->answer_after(c.answer_s);
        if (c.late_parity) {
            sim->add_fault({sim::fault::Late{250ms}, fn::kReadHolding, hreg::UART_PARITY, 0, 1});
            wait->no_wait_for_answer_at(2);
        }
        std::vector<double> waits;
        app->device_search.set_sleeper([&waits, paced = wait->sleeper()](Transport& link, double seconds) {
            waits.push_back(seconds);
            paced(link, seconds);
        });
        app->widgets().timeout_var.set(QString::fromUtf8(c.timeout));
        app->widgets().auto_search_btn->click();
        ASSERT_TRUE(app->state().scanning_thread->wait_finished(30s));
        // The connection that follows is not this test's: its port is taken.
        SerialPort other;
        other.open(sim->port_path(), {});
        finish_search();

        const QString parity = QString::fromUtf8(c.parity);
        EXPECT_TRUE(log_messages().contains(QStringLiteral("🔧 Четность: %1, Стоп-биты: 1").arg(parity)))
            << log_messages().join('\n').toStdString();
        EXPECT_EQ(label(), QStringLiteral("Адрес: 1, Скорость: 9600, Четность: %1, Стоп-биты: 1").arg(parity));
        const double timeout = *parse_interval(c.timeout);
        EXPECT_EQ(waits, (std::vector<double>{timeout, c.settings_wait, c.settings_wait}));
        // The try, parity, stop bits; the stop bits asked once the parity
        // answer was in, however late.
        const auto received = sim->received();
        const auto sent = sim->sent();
        ASSERT_EQ(received.size(), 3u);
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(received[2].bytes, create_modbus_command(1, fn::kReadHolding, hreg::UART_STOP_BITS, 1));
        EXPECT_GT(received[2].time, sent[1].time);
        TearDown();
    }
}

TEST_F(SettingsRead, AFailingLinkLogsAndNamesNothing) {
    begin();
    SerialPort closed;
    DeviceSearch search(app->search_context(), wait->sleeper());
    const auto [parity, stop_bits] = search.read_device_settings(closed, 1, 0.1);
    EXPECT_EQ(parity, "Неизвестно");
    EXPECT_EQ(stop_bits, "Неизвестно");
    pump(50ms);
    ASSERT_EQ(log_messages().size(), 1);
    EXPECT_TRUE(log_messages()[0].startsWith("❌ Ошибка чтения настроек устройства: ")) << log_messages()[0].toStdString();
}

}  // namespace
}  // namespace ttr::testing
