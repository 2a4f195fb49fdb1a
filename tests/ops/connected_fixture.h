#pragma once

#include "device_fixture.h"

// A window connected to the simulated device at address 1, 9600 8N1. The link
// is opened directly, without the identification (tested on its own), so that
// each test spends its time on the operation it tests.
class Connected : public ttr::testing::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        start();
        app->state().serial_conn.open(sim->port_path(), {});
        app->state().is_connected = true;
        app->state().parity_text.set(QStringLiteral("Нет"));
        app->update_connection_status(true);
        clear_log_text();
    }
};
