// The bus window's census at 9600 baud: ttr-sim's modules at 3, 7 and 12
// (realistic timing: each byte its time on the line, each module answering
// 5 ms after a request), "Найти модули" over addresses 1-247, RUNS times;
// and a bus with no module in the range for the silent addresses' cost.
// Each module's row costs its probe, its identification (seven exchanges)
// and the table's two value reads: timed from the probe of its address to
// its row, through the device layer with the window's options.
//
//   ttr_bus_bench [RUNS]    (default 3)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bus/bus_window.h"
#include "device/census.h"
#include "device_simulator.h"
#include "link/ports.h"
#include "support/bench_window.h"
#include "support/stats.h"

namespace {

using namespace ttr;
using Clock = std::chrono::steady_clock;

sim::SimulatorOptions bus_of(std::vector<int> addresses) {
    sim::SimulatorOptions options;
    options.timing = sim::realistic_timing();
    options.addresses = std::move(addresses);
    return options;
}

// "Найти модули" to its end, in seconds; the rows it showed.
double window_census(const std::vector<int>& addresses, std::size_t& rows) {
    sim::DeviceSimulator sim(bus_of(addresses));
    set_extra_ports({sim.port_path()});
    bench::BenchWindow w;
    w.app.show_bus();
    bus::BusWindow* window = w.app.bus().window();
    const auto start = Clock::now();
    window->find_modules();
    while (window->busy()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    QCoreApplication::processEvents();
    rows = window->rows().size();
    return seconds;
}

// From each module's probe to its row, in ms.
std::vector<double> module_costs() {
    sim::DeviceSimulator sim(bus_of({3, 7, 12}));
    device::Target target;
    target.port = sim.port_path();
    device::Session session(target);
    session.set_quiet_wait_same_address_only(true);
    session.open();
    device::CensusOptions options;
    options.probe_timeout_s = device::census_timeout(target);
    options.reads = bus::value_registers();
    options.last_address = 12;
    Clock::time_point asked;
    options.progress = [&](int, int) { asked = Clock::now(); };
    std::vector<double> costs;
    options.found = [&](const device::CensusModule&) {
        costs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    };
    device::census(session, options);
    return costs;
}

std::string load_average() {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    char text[64] = {};
    if (f) {
        if (!std::fgets(text, sizeof text, f)) text[0] = 0;
        std::fclose(f);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    set_gui_arguments(argc, argv);
    ensure_gui_application();
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::printf("load before: %s", load_average().c_str());
    std::vector<double> three, none, costs;
    for (int i = 0; i < runs; ++i) {
        std::size_t rows = 0;
        three.push_back(window_census({3, 7, 12}, rows));
        std::printf("run %d: 3 modules %.2f s (rows %zu)", i + 1, three.back(), rows);
        none.push_back(window_census({250}, rows));
        std::printf(", none in range %.2f s (rows %zu)\n", none.back(), rows);
        for (const double c : module_costs()) costs.push_back(c);
    }
    std::printf("window census, 3 modules: median %.2f s, min %.2f, max %.2f\n", bench::median(three),
                *std::min_element(three.begin(), three.end()), *std::max_element(three.begin(), three.end()));
    std::printf("window census, no module: median %.2f s\n", bench::median(none));
    std::printf("a module's row (probe, identification, two reads): median %.0f ms, max %.0f ms (%zu rows)\n",
                bench::median(costs), *std::max_element(costs.begin(), costs.end()), costs.size());
    std::printf("load after: %s", load_average().c_str());
    return 0;
}
