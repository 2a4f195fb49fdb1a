// Polling against the simulated device with its transfer timing, in the
// whole window on the offscreen platform:
//  * the period between pass starts over max(interval, pass length), at
//    intervals 0.5, 3 and 10 s (it should stay within 1.02);
//  * the longest lateness of a 5 ms timer on the GUI thread meanwhile (the
//    GUI thread never waits on the worker: it should stay under 16 ms);
//  * "Применить" pressed while a pass runs against a device that never
//    answers, where the worker holds each exchange for its whole wait: the
//    longest lateness of the same timer from the click until 2.5 s after it
//    (the new worker is started 100 ms after the click; goal: none over
//    50 ms).
// Run by hand (about two and a half minutes; "apply" as the argument runs
// only the last part); see README.md.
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
#include <cstring>
#include <sstream>
#include <string>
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
    void wait_for(Clock::duration duration, std::stop_token stop) override { real_->wait_for(duration, stop); }
    std::vector<Clock::time_point> pause_ends() const {
        std::lock_guard lock(mutex_);
        return pause_ends_;
    }

private:
    const std::shared_ptr<ttr::Sleeper> real_ = ttr::real_sleeper();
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

// The 5 ms probe on the GUI thread: each tick notes how late it came.
class LatenessProbe {
public:
    LatenessProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            ticks_.push_back({now, seconds(now - last_tick_) * 1000.0 - 5.0});
            last_tick_ = now;
        });
    }
    void start() {
        last_tick_ = Clock::now();
        timer_.start();
    }
    void stop() { timer_.stop(); }
    void clear() { ticks_.clear(); }
    // The lateness of the ticks that came within [from, to].
    std::vector<double> lateness_ms(Clock::time_point from = Clock::time_point::min(),
                                    Clock::time_point to = Clock::time_point::max()) const {
        std::vector<double> out;
        for (const auto& [time, ms] : ticks_) {
            if (time >= from && time <= to) out.push_back(ms);
        }
        return out;
    }

private:
    QTimer timer_;
    Clock::time_point last_tick_;
    std::vector<std::pair<Clock::time_point, double>> ticks_;
};

double worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// The whole window connected to a simulated device with its transfer timing.
struct Window {
    explicit Window(ttr::sim::SimulatorOptions sim_options) : device(with_timing(std::move(sim_options))) {
        ttr::set_extra_ports({device.port_path()});
        ttr::DeviceManagerApp::Options options;
        options.dialogs = &dialogs;
        options.out = &out;
        app = std::make_unique<ttr::DeviceManagerApp>(options);
        app->window().root->show();
        app->state().serial_conn.open(device.port_path(), {});
        app->state().is_connected = true;
        app->update_connection_status(true);
    }
    static ttr::sim::SimulatorOptions with_timing(ttr::sim::SimulatorOptions o) {
        o.timing = ttr::sim::realistic_timing();
        return o;
    }
    // The first layout and paint of the window, and the loading of the
    // colour-emoji font for the log's first emoji line (about 100 ms, once
    // a window), are not polling's. Then the probe's worst lateness for 5 s
    // with polling off: what the machine alone does.
    double settle(LatenessProbe& probe) {
        app->services().log(QStringLiteral("🛡️ ⚡ 🔌 🎭 ⚠️ 📉 🔍 ⏳ ❌ 📤 📥 🔄 ✅"));
        pump_for(1s);
        probe.start();
        pump_for(5s);
        probe.stop();
        const double idle = worst(probe.lateness_ms());
        probe.clear();
        return idle;
    }
    // Polling off, and its last worker ended.
    void stop_polling() {
        if (app->widgets().auto_poll_cb->isChecked()) app->widgets().auto_poll_cb->click();
        while (app->state().polling_thread && app->state().polling_thread->running()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }

    ttr::sim::DeviceSimulator device;
    ttr::ScriptedDialogs dialogs;
    std::ostringstream out;
    std::unique_ptr<ttr::DeviceManagerApp> app;
};

Result run(const char* interval_text, double interval, int periods) {
    Window window(ttr::sim::SimulatorOptions{});
    ttr::DeviceManagerApp& app = *window.app;
    ttr::sim::DeviceSimulator& device = window.device;
    auto sleeper = std::make_shared<NotingSleeper>();
    app.poller().set_sleeper(sleeper);

    Result r{interval, {}, {}, {}};
    LatenessProbe probe;
    r.idle_worst_ms = window.settle(probe);

    // A pass starts with its INT_TEMP read; nothing else in it reads that.
    const auto pass_starts = [&] {
        std::vector<Clock::time_point> starts;
        for (const auto& f : device.received()) {
            if (f.bytes[1] == 4 && (f.bytes[2] << 8 | f.bytes[3]) == ttr::ireg::INT_TEMP) starts.push_back(f.time);
        }
        return starts;
    };

    app.widgets().poll_interval_var.set(QString::fromUtf8(interval_text));
    app.widgets().auto_poll_cb->click();
    probe.start();
    while (static_cast<int>(pass_starts().size()) < periods + 1) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    probe.stop();
    r.worst_lateness_ms = worst(probe.lateness_ms());
    r.p99_lateness_ms = percentile(probe.lateness_ms(), 0.99);
    window.stop_polling();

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

struct ApplyTrial {
    int function, reg;  // the read under way at the click
    double worst_ms;    // from the click to 2.5 s after it
};

// Polling at 3 s against a device that never answers; "Применить" with 1
// and 3 in turn, each time just as a request has gone out.
std::vector<ApplyTrial> run_apply_on_silent(int trials, double& idle_worst_ms) {
    ttr::sim::SimulatorOptions sim_options;
    sim_options.faults.push_back({ttr::sim::fault::Silence{}});
    Window window(sim_options);
    ttr::DeviceManagerApp& app = *window.app;
    LatenessProbe probe;
    idle_worst_ms = window.settle(probe);

    app.widgets().poll_interval_var.set(QStringLiteral("3"));
    app.widgets().auto_poll_cb->click();
    probe.start();
    std::vector<ApplyTrial> out;
    for (int trial = 0; trial < trials; ++trial) {
        // A little later into the pass each time, then the next request.
        pump_for(std::chrono::milliseconds(700 + 230 * trial));
        const std::size_t sent = window.device.received().size();
        while (window.device.received().size() == sent) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        const ttr::Bytes request = window.device.received().back().bytes;
        const auto click = Clock::now();
        app.widgets().poll_interval_var.set(trial % 2 == 0 ? QStringLiteral("1") : QStringLiteral("3"));
        app.widgets().apply_interval_btn->click();
        pump_for(2500ms);
        out.push_back({request[1], request[2] << 8 | request[3], worst(probe.lateness_ms(click, Clock::now()))});
    }
    probe.stop();
    window.stop_polling();
    return out;
}

void print_apply(int trials) {
    double idle = 0;
    const std::vector<ApplyTrial> results = run_apply_on_silent(trials, idle);
    std::printf("\n| \"Применить\" during the read of | GUI lateness: worst, click to 2.5 s after |\n");
    std::printf("|---|---|\n");
    double all = 0;
    for (const ApplyTrial& t : results) {
        std::printf("| fn %d, reg %d | %.1f ms |\n", t.function, t.reg, t.worst_ms);
        all = std::max(all, t.worst_ms);
    }
    std::printf("\nworst of %d presses: %.1f ms; worst before polling: %.1f ms\n", trials, all, idle);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc > 1 && std::strcmp(argv[1], "apply") == 0) {
        print_apply(10);
        return 0;
    }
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
    print_apply(10);
    return 0;
}
