// A line that never goes quiet, in the whole window on the offscreen
// platform: the simulated device stops answering and sends a byte of noise
// every 50 or 100 ms. Measured:
//  * an operator read right after a failed one: it waits for a quiet line
//    until the bound (the failed read's 0.5 s + 1 s), then asks anyway and
//    waits its own 0.5 s: about 2.0 s;
//  * "ОТКЛЮЧИТЬ" while the polling worker waits for a quiet line (clicked
//    at the first noise byte that wait drops): what is left of that wait plus
//    the worker's read, at most about 2.0 s.
// Run by hand (about a minute); see README.md.
#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/device_manager_app.h"
#include "device_simulator.h"
#include "link/ports.h"
#include "modbus/registers.h"
#include "poll/poller.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The window connected to a simulated device that babbles from the first
// request for input register `reg` on.
struct Bench {
    explicit Bench(std::chrono::milliseconds pace, int reg) : device(options()) {
        device.add_fault({ttr::sim::fault::Babble{pace}, ttr::fn::kReadInput, reg, 0, 1});
        ttr::set_extra_ports({device.port_path()});
        ttr::DeviceManagerApp::Options app_options;
        app_options.dialogs = &dialogs;
        app_options.out = &out;
        app = std::make_unique<ttr::DeviceManagerApp>(app_options);
        app->state().serial_conn.open(device.port_path(), {});
        app->state().is_connected = true;
        app->update_connection_status(true);
    }
    ~Bench() {
        device.stop_babbling();
        app.reset();
    }
    static ttr::sim::SimulatorOptions options() {
        ttr::sim::SimulatorOptions o;
        o.timing = ttr::sim::realistic_timing();
        return o;
    }
    // Whether a log line containing `after` is followed by one containing `then`.
    bool logged(const QString& after, const QString& then) const {
        const QStringList lines = app->widgets().log_text->toPlainText().split(QLatin1Char('\n'));
        bool seen = false;
        for (const QString& line : lines) {
            if (line.contains(after)) seen = true;
            if (seen && line.contains(then)) return true;
        }
        return false;
    }

    ttr::sim::DeviceSimulator device;
    ttr::ScriptedDialogs dialogs;
    std::ostringstream out;
    std::unique_ptr<ttr::DeviceManagerApp> app;
};

double read_after_failure(std::chrono::milliseconds pace) {
    Bench b(pace, ttr::ireg::INT_TEMP);
    b.app->read_temperature();  // the noise begins; no answer
    const auto start = Clock::now();
    b.app->read_temperature();
    return seconds(Clock::now() - start);
}

double disconnect_during_quiet_wait(std::chrono::milliseconds pace) {
    Bench b(pace, ttr::ireg::INT_TEMP_OFF);  // the pass's first logged read
    b.app->widgets().poll_interval_var.set(QStringLiteral("0.5"));
    b.app->widgets().auto_poll_cb->click();
    while (!b.logged(QStringLiteral("🎭 Запрос маски внутренней"), QStringLiteral("🗑️ Отброшены"))) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const auto start = Clock::now();
    b.app->widgets().disconnect_btn->click();
    return seconds(Clock::now() - start);
}

std::string row(const std::vector<double>& v) {
    std::string text;
    for (std::size_t i = 0; i < v.size(); ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%.3f", i ? ", " : "", v[i]);
        text += buf;
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    constexpr int kRuns = 5;
    std::printf("| noise every | read after a failure (s) | ОТКЛЮЧИТЬ during the worker's quiet wait (s) |\n");
    std::printf("|---|---|---|\n");
    for (const auto pace : {50ms, 100ms}) {
        std::vector<double> reads, disconnects;
        for (int i = 0; i < kRuns; ++i) reads.push_back(read_after_failure(pace));
        for (int i = 0; i < kRuns; ++i) disconnects.push_back(disconnect_during_quiet_wait(pace));
        std::printf("| %lld ms | %s | %s |\n", static_cast<long long>(pace.count()), row(reads).c_str(),
                    row(disconnects).c_str());
        std::fflush(stdout);
    }
    return 0;
}
