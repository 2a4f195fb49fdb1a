// The trend's memory and speed, on the offscreen platform (run by hand; see
// ../README.md):
//  * memory: the heap that a week of polling (90,000 passes of 13 reads, 14
//    every third) takes in the series; goal under 20 MiB;
//  * redraw: one redraw of the window (decimation, paths, and the paint of
//    the three plots) with that week in view ("Все") and with the last ten
//    minutes; goal under 50 ms;
//  * the GUI thread while polling the simulated device: the lateness of a
//    5 ms timer with the trend window closed, open on the last ten minutes,
//    and open on a whole week ("Все", redrawn after every pass).
#include <malloc.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "app/device_manager_app.h"
#include "support/bench_window.h"
#include "device_simulator.h"
#include "link/ports.h"
#include "support/stats.h"
#include "modbus/registers.h"
#include "trend/trend.h"
#include "trend/trend_chart.h"
#include "trend/trend_window.h"
#include "ui/dialogs.h"
#include "ui/save_folder.h"

namespace {

using ttr::bench::percentile;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace trend = ttr::trend;

constexpr int kWeekPasses = 90'000;
constexpr std::int64_t kPassMs = 6'720;  // a week / 90,000

// The reads of a pass in the order polled, as (function, register).
const std::pair<int, int> kPass[] = {
    {4, ttr::ireg::INT_TEMP},      {4, ttr::ireg::VCC_MV},       {3, ttr::hreg::INPUT},
    {4, ttr::ireg::INT_TEMP_OFF},  {4, ttr::ireg::SYS_STATUS},   {4, ttr::ireg::MB_ERROR_CNT},
    {4, ttr::ireg::INT_TEMP_ON},   {4, ttr::ireg::FUNC_STATUS},  {4, ttr::ireg::MB_LAST_ERROR},
    {3, ttr::hreg::NHWD_TIMEOUT_S}, {3, ttr::hreg::NHWD_SAFE_STATE}, {3, ttr::hreg::DO_MODE},
    {3, ttr::hreg::CMD},
};

// A week ending now: the channel switches every 20 minutes, the module warms
// and cools, the supply sags while the channel is open; `fail_every` > 0
// makes every so-many-th read fail.
void fill_week(trend::ValueSeries& series, int fail_every) {
    const std::int64_t start = QDateTime::currentMSecsSinceEpoch() - kWeekPasses * kPassMs;
    std::mt19937 noise(7);
    std::uniform_int_distribution<int> ripple(-15, 15);
    double temperature = 25;
    long long reads = 0;
    for (int pass = 0; pass < kWeekPasses; ++pass) {
        const std::int64_t t = start + pass * kPassMs;
        const bool open = (t / (20 * 60'000)) % 2 == 1;
        temperature += ((open ? 55.0 : 25.0) - temperature) * kPassMs / 120'000.0;
        series.begin_pass(t, 1, pass == 0);
        int offset = 0;
        auto read = [&](int function, int reg) {
            const auto slot = trend::live_slot(function, reg);
            int value = 0;
            if (reg == ttr::ireg::INT_TEMP && function == 4) value = static_cast<int>(temperature);
            else if (reg == ttr::ireg::VCC_MV && function == 4) value = (open ? 11600 : 12000) + ripple(noise);
            else if (reg == ttr::hreg::INPUT && function == 3) value = open ? 1 : 0;
            else if (reg == ttr::ireg::INT_TEMP_OFF && function == 4) value = 85;
            const bool fails = fail_every > 0 && ++reads % fail_every == 0;
            series.add(t + offset, 1, *slot, fails ? std::nullopt : std::optional<int>(value));
            offset += 450;
        };
        for (const auto& [function, reg] : kPass) read(function, reg);
        if (pass % 3 == 2) read(3, ttr::hreg::INPUT);
        series.end_pass();
    }
}

double heap_mib() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

void measure_memory() {
    std::printf("## Memory of a week's series\n\n| series | rows | reads | heap |\n|---|---|---|---|\n");
    for (int fail_every : {0, 5}) {
        const double before = heap_mib();
        auto series = std::make_unique<trend::ValueSeries>();
        fill_week(*series, fail_every);
        const double after = heap_mib();
        std::printf("| %s | %zu | %zu | %.1f MiB |\n", fail_every ? "every 5th read failed" : "all reads good",
                    series->row_count(), series->reading_count(), after - before);
    }
    std::printf("\n");
}

struct RedrawTimes {
    std::vector<double> redraw_ms;  // decimation, axes, paths
    std::vector<double> total_ms;   // and the paint of the whole window
};

// Redraws of the shown window, each followed by its paint.
RedrawTimes time_redraws(trend::TrendWindow& window, int times) {
    RedrawTimes out;
    for (int i = 0; i < times; ++i) {
        QElapsedTimer timer;
        timer.start();
        window.redraw();
        out.redraw_ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        (void)window.grab();  // paints everything the screen would show
        out.total_ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return out;
}

void measure_redraw() {
    std::printf("## Redraw with a week in the series\n\n"
                "| series | view | points drawn | redraw alone: median | redraw + paint: median "
                "| 95th percentile | worst |\n"
                "|---|---|---|---|---|---|---|\n");
    for (int fail_every : {0, 5}) {
        trend::ValueSeries series;
        fill_week(series, fail_every);
        ttr::ScriptedDialogs dialogs;
        trend::LinkStats stats;
        ttr::SaveFolder folder{QString()};
        trend::TrendWindow window({series, stats, dialogs, folder, {}}, nullptr);
        window.resize(trend::trend_window_size(QRect(0, 0, 1366, 728)));
        window.show();
        QCoreApplication::processEvents();
        for (auto view : {trend::TrendWindow::View::All, trend::TrendWindow::View::LastTenMinutes}) {
            window.follow(view);
            QCoreApplication::processEvents();
            const RedrawTimes t = time_redraws(window, 30);
            const auto& ms = t.total_ms;
            std::size_t points = 0;
            for (auto* chart : {window.temperature_chart, window.supply_chart, window.channel_chart}) {
                for (const auto& line : chart->drawn()) points += line.points.size();
            }
            std::printf("| %s | %s | %zu | %.1f ms | %.1f ms | %.1f ms | %.1f ms |\n",
                        fail_every ? "every 5th read failed" : "all reads good",
                        view == trend::TrendWindow::View::All ? "Все (a week)" : "10 мин", points,
                        percentile(t.redraw_ms, 0.5), percentile(ms, 0.5), percentile(ms, 0.95),
                        *std::max_element(ms.begin(), ms.end()));
        }
    }
    std::printf("\n");
}

void pump_for(Clock::duration d) {
    const auto end = Clock::now() + d;
    while (Clock::now() < end) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

enum class Window { Closed, LastTenMinutes, WeekAll };

// Polls `passes` passes at the 0.5 s interval and probes the GUI thread.
void probe_while_polling(Window mode, int passes) {
    ttr::sim::SimulatorOptions sim_options;
    sim_options.timing = ttr::sim::realistic_timing();
    ttr::sim::DeviceSimulator device(sim_options);
    ttr::set_extra_ports({device.port_path()});
    ttr::bench::BenchWindow window;
    ttr::DeviceManagerApp& app = window.app;
    app.window().root->show();
    if (mode == Window::WeekAll) fill_week(app.trend().series(), 0);
    if (mode != Window::Closed) {
        trend::TrendWindow* window = app.trend().show_window(app.window().root);
        window->resize(trend::trend_window_size(QRect(0, 0, 1366, 728)));
        window->follow(mode == Window::WeekAll ? trend::TrendWindow::View::All
                                               : trend::TrendWindow::View::LastTenMinutes);
    }
    app.state().serial_conn.open(device.port_path(), {});
    app.state().is_connected = true;
    app.update_connection_status(true);
    // The emoji font and the first paints are not polling's.
    app.services().log(QStringLiteral("🛡️ ⚡ 🔌 🎭 ⚠️ 📉 🔍 ⏳ ❌ 📤 📥 🔄 ✅"));
    pump_for(2s);

    std::vector<double> lateness_ms;
    Clock::time_point last_tick = Clock::now();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        lateness_ms.push_back(std::chrono::duration<double, std::milli>(now - last_tick).count() - 5.0);
        last_tick = now;
    });
    const auto pass_starts = [&] {
        std::size_t n = 0;
        for (const auto& f : device.received()) {
            if (f.bytes[1] == 4 && (f.bytes[2] << 8 | f.bytes[3]) == ttr::ireg::INT_TEMP) ++n;
        }
        return n;
    };
    app.widgets().poll_interval_var.set(QStringLiteral("0.5"));
    app.widgets().auto_poll_cb->click();
    last_tick = Clock::now();
    probe.start();
    while (static_cast<int>(pass_starts()) < passes + 1) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    probe.stop();
    app.widgets().auto_poll_cb->click();
    while (app.state().polling_thread->running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    const char* names[] = {"closed", "open, 10 мин", "open, Все with a week"};
    std::printf("| %s | %d | %.1f ms | %.1f ms | %.1f ms |\n", names[static_cast<int>(mode)], passes,
                percentile(lateness_ms, 0.5), percentile(lateness_ms, 0.99),
                *std::max_element(lateness_ms.begin(), lateness_ms.end()));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const bool probe_only = argc > 1 && std::string(argv[1]) == "--probe";
    const bool no_probe = argc > 1 && std::string(argv[1]) == "--no-probe";
    if (!probe_only) {
        measure_memory();
        std::fflush(stdout);
        measure_redraw();
        std::fflush(stdout);
    }
    if (no_probe) return 0;
    std::printf("## GUI lateness while polling (5 ms probe, interval 0.5 s)\n\n"
                "| trend window | passes | median | 99th percentile | worst |\n|---|---|---|---|---|\n");
    for (Window mode : {Window::Closed, Window::LastTenMinutes, Window::WeekAll}) probe_while_polling(mode, 4);
    return 0;
}
