/*
 * Checks what is left after a connection ends, whether by the button, a direct call or a hang-up
 * of the line. The fixture connects to the simulated device before each test, so the bodies begin
 * with a live link and a running monitor. They then compare the log, the widgets and the
 * connection state with what a disconnect must leave. Where the disconnect follows from the
 * hang-up, the test pumps until the state changes.
 */
#include <QLabel>
#include <QPushButton>
#include <thread>

#include "connection/connection.h"
#include "device_fixture.h"

using namespace std::chrono_literals;

namespace {

class Disconnecting : public ttr::testing::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        start();
        connect_manually();
        // A fatal failure here makes gtest skip the test body, so no test runs without a link.
        ASSERT_TRUE(app->state().is_connected);
    }
};

TEST_F(Disconnecting, ReturnsToTheDisconnectedLookAndBlanksTheDeviceLine) {
    const int before = log_count();
    app->widgets().disconnect_btn->click();

    // The link's statistics follow the disconnect's own line.
    const QStringList lines = log_since(before);
    // Fatal, since both entries are indexed below.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("📴 Соединение разорвано"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("📊 Статистика обмена: запросов "))) << lines[1].toStdString();
    EXPECT_FALSE(app->state().is_connected);
    EXPECT_FALSE(app->state().serial_conn.is_open());
    EXPECT_EQ(app->widgets().status_text->text(), "НЕ ПОДКЛЮЧЕНО");
    EXPECT_EQ(app->widgets().device_info_label->text(), ttr::blank_device_line());
    EXPECT_TRUE(app->widgets().manual_connect_btn->isEnabled());
    EXPECT_FALSE(app->widgets().temp_btn->isEnabled());

    // A second disconnect closes nothing and repeats the rest, but has no
    // connection to report on.
    app->widgets().device_info_label->setText(QStringLiteral("x"));
    app->disconnect_from_device();
    // Still counted from before the first click: two old lines plus one new, with no second
    // statistics line.
    EXPECT_EQ(log_since(before), (QStringList{lines[0], lines[1], "📴 Соединение разорвано"}));
    EXPECT_EQ(app->widgets().device_info_label->text(), ttr::blank_device_line());
    EXPECT_EQ(app->widgets().status_text->text(), "НЕ ПОДКЛЮЧЕНО");
}

TEST_F(Disconnecting, AHangUpDisconnectsWithinAboutASecond) {
    const int before = log_count();
    sim->hang_up();
    ASSERT_TRUE(pump_until([&] { return !app->state().is_connected; }, 3s));
    pump(1500ms);  // a second monitor pass would post a second disconnect

    EXPECT_EQ(log_since(before).count("📴 Соединение разорвано"), 1);
    EXPECT_EQ(app->widgets().status_text->text(), "НЕ ПОДКЛЮЧЕНО");
    EXPECT_FALSE(app->state().monitoring_thread->running());
}

TEST_F(Disconnecting, ReconnectingAtOnceLeavesOneMonitor) {
    // Kept so that the first monitor can be compared and waited for after the reconnect puts
    // another in the state.
    const auto first = app->state().monitoring_thread;
    app->disconnect_from_device();
    connect_manually();
    ASSERT_TRUE(app->state().is_connected);
    const auto second = app->state().monitoring_thread;
    ASSERT_NE(first, second);

    EXPECT_TRUE(first->wait_finished(3s));
    EXPECT_TRUE(second->running());
}

TEST_F(Disconnecting, WaitsForAnExchangeUnderWayBeforeClosing) {
    // A read on another thread holds the link lock for its 0.5 s wait.
    ttr::Bytes reply;
    std::string failure;
    std::thread reader([&] {
        // An exception leaving the thread function would terminate the whole program, so its text
        // is carried out in failure.
        try {
            reply = app->state().serial_conn.exchange_quiet(ttr::create_modbus_command(1, 4, 8, 1), 0.5);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    // Without this wait the disconnect could run before the request reaches the simulator, with no
    // exchange to wait for.
    ASSERT_TRUE(sim->wait_for(ttr::sim::Direction::Received, 8, 2s));
    app->disconnect_from_device();
    // The reader writes reply and failure without a lock; they may be read only after the join.
    reader.join();
    EXPECT_EQ(failure, "");
    // Unit 01, function 04, 02 data bytes, value 0x0019 (25), then the CRC: the reply arrived
    // whole.
    EXPECT_EQ(ttr::to_hex(reply), "010402001978FA");
    EXPECT_FALSE(app->state().serial_conn.is_open());
}

}  // namespace
