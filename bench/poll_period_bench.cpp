// Polling against the simulated device with its transfer timing, in the
// whole window on the offscreen platform:
//  * the period between pass starts over max(interval, pass length), at
//    intervals 0.5, 3 and 10 s (it should stay within 1.02);
//  * the longest lateness of a 5 ms timer on the GUI thread meanwhile (the
//    GUI thread never waits on the worker: it should stay under 16 ms).
// Run by hand (about two minutes); see README.md.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "app/device_manager_app.h"
#include "device_simulator.h"
#include "link/ports.h"
#include "support/stats.h"
#include "modbus/registers.h"
#include "poll/poller.h"

namespace {

using ttr::bench::percentile;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Real sleeps that note when each pause of a pass ended.
class NotingSleeper final : public ttr::Sleeper {
public:
    Clock::time_point now() override { return Clock::now(); }
    void sleep_for(Clock::duration duration) override {
        std::this_thread::sleep_for(duration);
        if (duration != std::chrono::milliseconds(200)) return;
        std::lock_guard lock(mutex_);
        pause_ends_.push_back(Clock::now());
    }
    std::vector<Clock::time_point> pause_ends() const {
        std::lock_guard lock(mutex_);
        return pause_ends_;
    }

private:
    mutable std::mutex mutex_;  //!< Protects pause_ends_
    std::vector<Clock::time_point> pause_ends_;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Result {
    double interval;
    std::vector<double> periods, lengths, ratios;
    double idle_worst_ms = 0;  // the same probe before polling starts
    double worst_lateness_ms = 0;
    double p99_lateness_ms = 0;
};

void pump_for(Clock::duration d) {
    const auto end = Clock::now() + d;
    while (Clock::now() < end) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

Result run(const char* interval_text, double interval, int periods) {
    ttr::sim::SimulatorOptions sim_options;
    sim_options.timing = ttr::sim::realistic_timing();
    ttr::sim::DeviceSimulator device(sim_options);
    ttr::set_extra_ports({device.port_path()});
    ttr::ScriptedDialogs dialogs;
    std::ostringstream out;
    ttr::DeviceManagerApp::Options options;
    options.dialogs = &dialogs;
    options.out = &out;
    ttr::DeviceManagerApp app(options);
    auto sleeper = std::make_shared<NotingSleeper>();
    app.poller().set_sleeper(sleeper);
    app.root->show();
    app.serial_conn.open(device.port_path(), {});
    app.is_connected = true;
    app.update_connection_status(true);

    Result r{interval, {}, {}, {}};
    Clock::time_point last_tick = Clock::now();
    std::vector<double> lateness_ms;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        lateness_ms.push_back(seconds(now - last_tick) * 1000.0 - 5.0);
        last_tick = now;
    });
    // The first layout and paint of the window, and the loading of the
    // colour-emoji font for the log's first emoji line (about 100 ms, once
    // a window), are not polling's.
    app.log(QStringLiteral("🛡️ ⚡ 🔌 🎭 ⚠️ 📉 🔍 ⏳ ❌ 📤 📥 🔄 ✅"));
    pump_for(1s);
    last_tick = Clock::now();
    probe.start();
    pump_for(5s);
    probe.stop();
    r.idle_worst_ms = *std::max_element(lateness_ms.begin(), lateness_ms.end());
    lateness_ms.clear();

    // A pass starts with its INT_TEMP read; nothing else in it reads that.
    const auto pass_starts = [&] {
        std::vector<Clock::time_point> starts;
        for (const auto& f : device.received()) {
            if (f.bytes[1] == 4 && (f.bytes[2] << 8 | f.bytes[3]) == ttr::ireg::INT_TEMP) starts.push_back(f.time);
        }
        return starts;
    };

    app.poll_interval_var.set(QString::fromUtf8(interval_text));
    app.auto_poll_cb->click();
    last_tick = Clock::now();
    probe.start();
    while (static_cast<int>(pass_starts().size()) < periods + 1) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    probe.stop();
    r.worst_lateness_ms = *std::max_element(lateness_ms.begin(), lateness_ms.end());
    r.p99_lateness_ms = percentile(lateness_ms, 0.99);
    app.auto_poll_cb->click();  // off; the worker ends after its wait
    while (app.polling_thread->running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    const auto starts = pass_starts();
    const auto ends = sleeper->pause_ends();
    for (int i = 0; i < periods; ++i) {
        // The pass ends with the last pause before the next pass begins.
        Clock::time_point end = starts[i];
        for (auto t : ends) {
            if (t < starts[i + 1]) end = std::max(end, t);
        }
        const double period = seconds(starts[i + 1] - starts[i]);
        const double length = seconds(end - starts[i]);
        r.periods.push_back(period);
        r.lengths.push_back(length);
        r.ratios.push_back(period / std::max(interval, length));
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const struct {
        const char* text;
        double value;
    } intervals[] = {{"0.5", 0.5}, {"3", 3.0}, {"10", 10.0}};
    std::printf("| interval | pass lengths (s) | periods (s) | period / max(interval, pass) "
                "| GUI lateness: worst | 99th percentile | worst before polling |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const auto& interval : intervals) {
        const Result r = run(interval.text, interval.value, 3);
        std::string lengths, periods, ratios;
        for (std::size_t i = 0; i < r.periods.size(); ++i) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%s%.3f", i ? ", " : "", r.lengths[i]);
            lengths += buf;
            std::snprintf(buf, sizeof buf, "%s%.3f", i ? ", " : "", r.periods[i]);
            periods += buf;
            std::snprintf(buf, sizeof buf, "%s%.4f", i ? ", " : "", r.ratios[i]);
            ratios += buf;
        }
        std::printf("| %.1f s | %s | %s | %s | %.1f ms | %.1f ms | %.1f ms |\n", interval.value, lengths.c_str(),
                    periods.c_str(), ratios.c_str(), r.worst_lateness_ms, r.p99_lateness_ms, r.idle_worst_ms);
        std::fflush(stdout);
    }
    return 0;
}
