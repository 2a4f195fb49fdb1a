// The window through an Ethernet gateway: a typed gateway name is kept in the
// port list, the line settings that do not apply to it are greyed with the
// reason, and connecting identifies the module through the simulator's
// Modbus TCP gateway with the frames logged as they went on the wire.
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "connection/replug.h"
#include "device_fixture.h"
#include "link/ports.h"
#include "tcp_gateway.h"

using namespace std::chrono_literals;

namespace {

class GatewayConnecting : public ttr::testing::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        start();
        gateway = std::make_unique<ttr::sim::TcpGateway>(sim->port_path(), ttr::LineSettings{},
                                                         ttr::sim::GatewayOptions{});
    }
    void TearDown() override {
        app.reset();
        gateway.reset();
        DeviceFixture::TearDown();
    }
    QWidget* baud() const { return app->widgets().manual_baud_var.widget(); }
    std::unique_ptr<ttr::sim::TcpGateway> gateway;
};

TEST_F(GatewayConnecting, TypedGatewayNameGreysTheLineSettingsAndStaysInTheList) {
    const QString url = QString::fromStdString(gateway->url());
    QLineEdit* edit = app->widgets().port_combo->lineEdit();
    edit->clear();
    QTest::keyClicks(edit, url);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(app->widgets().port_var.get(), url);
    for (const auto* var : {&app->widgets().manual_baud_var, &app->widgets().manual_parity_var, &app->widgets().manual_stopbits_var}) {
        EXPECT_FALSE(var->widget()->isEnabled());
        EXPECT_TRUE(var->widget()->toolTip().contains(QStringLiteral("шлюза")));
    }
    app->refresh_ports();
    EXPECT_GE(app->widgets().port_combo->findText(url), 0);  // kept when the list is read again

    app->widgets().port_var.set(QString::fromStdString(sim->port_path()));
    EXPECT_TRUE(baud()->isEnabled());
    EXPECT_TRUE(baud()->toolTip().isEmpty());
}

TEST_F(GatewayConnecting, ConnectsAndLogsTheMbapFrames) {
    app->widgets().port_var.set(QString::fromStdString(gateway->url()));
    connect_manually();
    const QStringList lines = log_messages();
    ASSERT_TRUE(app->state().is_connected.load()) << lines.join('\n').toStdString();
    // Transaction 1 reads the parity register of unit 1.
    EXPECT_TRUE(lines.contains(QStringLiteral("📤 Отправлена команда: 000100000006010300020001"))) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("📥 Получен ответ от slave: 0001000000050103020000")))
        << lines.join('\n').toStdString();
    app->disconnect_from_device();
}

// A gateway that restarts is waited for and connected again, its module
// checked by its barcode, as an adapter put back is.
TEST_F(GatewayConnecting, AGatewayThatRestartsIsConnectedAgain) {
    ttr::sim::GatewayOptions options;
    options.port = gateway->port();
    app->widgets().port_var.set(QString::fromStdString(gateway->url()));
    connect_manually();
    ASSERT_TRUE(app->state().is_connected.load()) << log_messages().join('\n').toStdString();
    // The polling's next exchange finds the gateway gone (a connection it
    // closed while idle reads as open until then).
    app->widgets().auto_poll_var.set(true);
    app->toggle_auto_polling();
    ASSERT_TRUE(app->state().auto_polling_enabled);
    const long long barcode = *app->state().device_barcode;
    gateway.reset();
    ASSERT_TRUE(pump_until([&] { return app->replug().waiting(); }, 20s)) << log_messages().join('\n').toStdString();
    EXPECT_FALSE(app->state().is_connected.load());
    gateway = std::make_unique<ttr::sim::TcpGateway>(sim->port_path(), ttr::LineSettings{}, options);
    const QString restored = QStringLiteral("✅ Соединение с устройством %1 восстановлено").arg(barcode);
    ASSERT_TRUE(pump_until([&] { return log_messages().contains(restored); }, 30s))
        << log_messages().join('\n').toStdString();
    EXPECT_TRUE(app->state().is_connected.load());
    EXPECT_FALSE(app->replug().waiting());
    EXPECT_TRUE(app->state().auto_polling_enabled);  // resumed
    app->disconnect_from_device();
}

}  // namespace
