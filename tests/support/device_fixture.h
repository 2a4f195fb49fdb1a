// A DeviceManagerApp under the offscreen platform, its boxes answered by
// ScriptedDialogs, with a simulated relay module on a pseudo-terminal that the
// port list selects.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "app/device_manager_app.h"
#include "device_simulator.h"
#include "ui/dialogs.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace ttr::testing {

class DeviceFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the simulator with these settings (address, line) and builds the
    // window with its port selected. Called by SetUp with the defaults.
    void start(const sim::DeviceSettings& settings);
    void start();
    // The same with the simulator's options (a bus of several modules ...).
    void start_with(const sim::SimulatorOptions& options);

    // Manual connection with the given address, baud, parity and stop-bit texts.
    void connect_manually(const QString& address = QStringLiteral("1"),
                          const QString& baud = QStringLiteral("9600"),
                          const QString& parity = QStringLiteral("Нет"),
                          const QString& stopbits = QStringLiteral("1"));

    // The log's messages without their "[HH:MM:SS] " stamps.
    QStringList log_messages() const;
    // Messages logged after the first `from` ones.
    QStringList log_since(int from) const;
    int log_count() const { return static_cast<int>(log_messages().size()); }
    void clear_log_text();

    // Runs the event loop (posted tasks included) for a while, or until pred.
    void pump(std::chrono::milliseconds duration);
    bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

    std::vector<ScriptedDialogs::Call> errors() const;

    std::unique_ptr<sim::DeviceSimulator> sim;
    std::unique_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<DeviceManagerApp> app;
    std::ostringstream out;
};

}  // namespace ttr::testing
