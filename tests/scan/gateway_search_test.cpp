// The search through a gateway port: addresses 1 to 255 only, at the line
// settings of the manual-connection row, with the window's texts and a
// progress count of 255. The simulator stands behind the gateway's name.
#include <memory>
#include <tuple>
#include <vector>

#include "link/ports.h"
#include "link/serial_port.h"
#include "search_fixture.h"

using namespace std::chrono_literals;

namespace ttr::testing {
namespace {

// A transparent serial server: its frames are the RTU frames of the line,
// so the simulator's pseudo-terminal stands in for it. (Modbus TCP framing
// in a search is tested through the simulator's gateway with ttr-cli.)
const std::string kGateway = "rtuovertcp://127.0.0.1:1502";

// A port of the gateway's name that opens the simulator's pseudo-terminal.
class SimBehindGateway final : public Transport {
public:
    explicit SimBehindGateway(std::string pty) : pty_(std::move(pty)) {}
    void open(const std::string&, const LineSettings& settings) override { port_.open(pty_, settings); }
    void close() override { port_.close(); }
    bool is_open() const override { return port_.is_open(); }
    void write_all(const Bytes& bytes, Clock::time_point deadline) override { port_.write_all(bytes, deadline); }
    std::size_t bytes_waiting() override { return port_.bytes_waiting(); }
    Bytes read_exact(std::size_t n) override { return port_.read_exact(n); }
    bool wait_readable(std::chrono::milliseconds timeout) override { return port_.wait_readable(timeout); }
    void discard_buffers() override { port_.discard_buffers(); }
    bool drain(Clock::time_point deadline) override { return port_.drain(deadline); }
    std::string describe() const override { return kGateway; }
    const LineSettings& settings() const override { return port_.settings(); }

private:
    std::string pty_;
    SerialPort port_;
};

class GatewaySearch : public Searching {
protected:
    // The window with the gateway's name in "COM порт:" and the manual row at
    // 19200, even parity, two stop bits.
    void begin_at_gateway(const sim::DeviceSettings& device, bool follow_sim) {
        begin(device, follow_sim);
        set_extra_ports({sim->port_path(), kGateway});
        app->refresh_ports();
        app->widgets().port_var.set(QString::fromStdString(kGateway));
        ASSERT_EQ(app->widgets().port_var.get().toStdString(), kGateway);
        app->widgets().manual_baud_var.set(QStringLiteral("19200"));
        app->widgets().manual_parity_var.set(QStringLiteral("Четность"));
        app->widgets().manual_stopbits_var.set(QStringLiteral("2"));
        app->device_search.set_transports(
            [pty = sim->port_path()](const std::string&) { return std::make_unique<SimBehindGateway>(pty); });
        app->device_search.set_sleeper([this, paced = wait->sleeper()](Transport& link, double seconds) {
            lines.push_back(link.settings());
            paced(link, seconds);
        });
        clear_log_text();
    }
    std::vector<LineSettings> lines;  // the temporary link's settings at each wait
};

TEST_F(GatewaySearch, FindsTheAddressAtTheStandingSettingsCountingOf255) {
    begin_at_gateway({200, 19200, Parity::Even, StopBits::Two}, true);
    wait->hold_at(128);
    wait->hold_at(200);
    app->widgets().auto_search_btn->click();
    expect_progress_at(128, QStringLiteral("Сканирование... 50.2%"));
    expect_progress_at(200, QStringLiteral("Сканирование... 78.4%"));
    finish_search();

    const QStringList log = log_messages();
    ASSERT_GE(log.size(), 6);
    EXPECT_EQ(log.mid(0, 6), (QStringList{"🚀 Запуск автоматического сканирования устройств...",
                                          "📡 Поиск по адресам 1-255",
                                          "🔍 Проверка скорости 19200, 2 стоп-бита, Четность...",
                                          "✅ УСТРОЙСТВО НАЙДЕНО!", "📍 Адрес: 200, Скорость: 19200",
                                          "🔧 Четность: Четность, Стоп-биты: 2"}));
    // 200 tries and the two settings reads, all at the row's settings.
    ASSERT_EQ(lines.size(), 202u);
    for (const LineSettings& line : lines) {
        ASSERT_EQ(std::make_tuple(line.baudrate, line.parity, line.stop_bits),
                  std::make_tuple(19200, Parity::Even, StopBits::Two));
    }
    const auto received = sim->received();
    ASSERT_GE(received.size(), 200u);
    for (int a = 1; a <= 200; ++a) {
        ASSERT_EQ(received[static_cast<std::size_t>(a - 1)].bytes, create_modbus_command(a, fn::kReadHolding, hreg::MB_ADDR, 1));
    }
    EXPECT_EQ(app->widgets().address_var.get(), "200");
    EXPECT_EQ(app->widgets().manual_baud_var.get(), "19200");
}

// Nothing answers at any address: 255 tries make the whole count.
TEST_F(GatewaySearch, AllAddressesWithoutAnAnswerAreTheWholeSweep) {
    begin_at_gateway({1, 4800, Parity::None, StopBits::One}, false);
    wait->hold_at(255);
    app->widgets().auto_search_btn->click();
    expect_progress_at(255, QStringLiteral("Сканирование... 100.0%"));
    finish_search();

    EXPECT_EQ(lines_starting("🔍"), QStringList{"🔍 Проверка скорости 19200, 2 стоп-бита, Четность..."});
    EXPECT_EQ(log_messages().back(), "❌ Устройства не найдены. Проверьте подключение и параметры.");
    EXPECT_EQ(wait->calls(), 255);
    EXPECT_EQ(label(), "Адрес: --, Скорость: --, Четность: --, Стоп-биты: --");
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].text, "Устройства не найдены!");
}

}  // namespace
}  // namespace ttr::testing
