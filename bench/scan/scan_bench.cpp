// Two figures of the automatic search:
//
// BM_TryPace: how long one try takes against its wait T, over the 255 tries
// of one combination, against the simulator with the transfer times of a
// 9600-baud line. The try period is read where the bus sees it: between the
// first bytes of successive requests at the simulator. One address answers
// (from a wrong address, so the sweep goes on); the others are silent.
//
// BM_GuiDuringSweep: how late a 5 ms timer on the GUI thread fires while a
// whole sweep (7650 tries, nobody answering) posts its progress texts to the
// shown window; the wait after each request is shortened to wait_us, 0 being
// the densest stream of posts. wait_us -1 runs the same loop for 5 s without
// a sweep, for the machine's own noise.
//
//   QT_QPA_PLATFORM=offscreen ttr_scan_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "app/device_manager_app.h"
#include "support/bench_window.h"
#include "device_simulator.h"
#include "link/ports.h"
#include "scan/device_search.h"
#include "support/stats.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the search is handed, without a window: lines, tasks, boxes and
// widget changes are dropped.
class Quiet final : public ttr::LogSink, public ttr::GuiThread, public ttr::MessageBoxes, public ttr::SearchView {
public:
    void log(const QString&) override {}
    void post(std::function<void()>, int) override {}
    bool on_gui_thread() const override { return false; }
    void show_error(const QString&, const QString&) override {}
    void show_warning(const QString&, const QString&) override {}
    QString port_text() const override { return {}; }
    QString timeout_text() const override { return {}; }
    ttr::ManualRow manual_row() const override { return {}; }
    void set_manual_row(const ttr::ManualRow&) override {}
    void show_device_line(const QString&) override {}
    void enable_search_buttons(bool, bool, bool) override {}
    void connect_found_device() override {}
};

void BM_TryPace(benchmark::State& state) {
    const double wait_s = static_cast<double>(state.range(0)) / 1000.0;
    for (auto _ : state) {
        ttr::sim::DeviceSimulator sim({ttr::sim::DeviceSettings{128, 9600, ttr::Parity::None, ttr::StopBits::One},
                                       ttr::sim::realistic_timing(),
                                       {{ttr::sim::fault::WrongAddress{}}},
                                       {}});
        ttr::AppState app_state;
        Quiet quiet;
        int calls = 0;
        ttr::DeviceSearch search({{quiet, quiet, quiet}, app_state, quiet}, [&](ttr::Transport& link, double seconds) {
            if (++calls == ttr::kScanLastAddress) app_state.stop_scanning = true;  // the last try of the combination
            ttr::DeviceSearch::sleep(link, seconds);
        });
        search.auto_scan_devices(sim.port_path(), wait_s);

        const auto frames = sim.received();
        if (frames.size() != static_cast<std::size_t>(ttr::kScanLastAddress)) {
            state.SkipWithError("not one request per try");
            break;
        }
        double total = 0, worst = 0;
        for (std::size_t i = 1; i < frames.size(); ++i) {
            const double period = std::chrono::duration<double>(frames[i].time - frames[i - 1].time).count();
            total += period;
            worst = std::max(worst, period);
        }
        const double mean = total / static_cast<double>(frames.size() - 1);
        state.SetIterationTime(total);
        state.counters["ratio"] = mean / wait_s;
        state.counters["worst_ratio"] = worst / wait_s;
        state.counters["answered"] = static_cast<double>(sim.sent().size());
    }
}

BENCHMARK(BM_TryPace)
    ->ArgName("T_ms")
    ->Arg(50)
    ->Arg(100)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void ensure_application() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "ttr_scan_bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

struct Lateness {
    std::vector<double> ms;
    double worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    double mean() const {
        double total = 0;
        for (double m : ms) total += m;
        return ms.empty() ? 0 : total / static_cast<double>(ms.size());
    }
    double percentile(double p) const { return ttr::bench::percentile(ms, p); }
    double over(double limit) const {
        return static_cast<double>(std::count_if(ms.begin(), ms.end(), [&](double m) { return m > limit; }));
    }
};

// A 5 ms single-shot timer that rearms itself and notes how late it fired.
class Probe {
public:
    explicit Probe(Lateness& out) : out_(out) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            out_.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - due_).count());
            arm();
        });
        arm();
    }

private:
    void arm() {
        due_ = Clock::now() + std::chrono::milliseconds(5);
        timer_.start(5);
    }
    Lateness& out_;
    QTimer timer_;
    Clock::time_point due_;
};

void BM_GuiDuringSweep(benchmark::State& state) {
    ensure_application();
    const long wait_us = state.range(0);
    constexpr double kIdleSeconds = 5;
    for (auto _ : state) {
        ttr::sim::DeviceSimulator sim({ttr::sim::DeviceSettings{1, 4800, ttr::Parity::None, ttr::StopBits::One},
                                       ttr::sim::instant_timing(),
                                       {},
                                       {}});  // a rate the sweep never tries: nobody answers
        ttr::set_extra_ports({sim.port_path()});
        ttr::bench::BenchWindow window;
        ttr::DeviceManagerApp& app = window.app;
        app.window().root->show();
        QApplication::processEvents();
        auto tries = std::make_shared<std::atomic<int>>(0);
        app.device_search.set_sleeper([wait_us, tries](ttr::Transport&, double) {
            ++*tries;
            if (wait_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
        });

        Lateness lateness;
        QEventLoop loop;
        QTimer done;
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&done, &QTimer::timeout, [&] {
            const bool over = wait_us < 0 ? clock.elapsed() >= kIdleSeconds * 1000
                                          : !app.state().scanning_thread->running() && app.task_queue().pending() == 0;
            if (over) loop.quit();
        });
        done.start(20);
        Probe probe(lateness);
        if (wait_us >= 0) app.start_auto_scan();
        loop.exec();

        const double seconds = static_cast<double>(clock.elapsed()) / 1000;
        if (wait_us >= 0) {
            if (app.widgets().device_info_label->text() != QStringLiteral("Адрес: --, Скорость: --, Четность: --, Стоп-биты: --") ||
                tries->load() != ttr::kScanTries) {
                state.SkipWithError("the sweep did not run through");
            }
        }
        state.SetIterationTime(seconds);
        state.counters["worst_late_ms"] = lateness.worst();
        state.counters["p99_late_ms"] = lateness.percentile(0.99);
        state.counters["mean_late_ms"] = lateness.mean();
        state.counters["over_16ms"] = lateness.over(16);
        state.counters["probes"] = static_cast<double>(lateness.ms.size());
        ttr::set_extra_ports({});
    }
}

BENCHMARK(BM_GuiDuringSweep)
    ->ArgName("wait_us")
    ->Arg(0)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(-1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
