// How long an exchange takes beyond its wait, against the simulator with the
// transfer times of a 9600-baud line and a 5 ms response delay.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "device_simulator.h"
#include "link/serial_link.h"
#include "modbus/registers.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_LoggedExchange(benchmark::State& state) {
    const double wait_s = static_cast<double>(state.range(0)) / 1000.0;
    ttr::sim::DeviceSimulator sim({ttr::sim::DeviceSettings{}, ttr::sim::realistic_timing(), {}, {}});
    std::size_t log_bytes = 0;  // a logger that costs what building the lines costs
    ttr::SerialLink link([&](const std::string& line) { log_bytes += line.size(); });
    link.open(sim.port_path(), {});
    const ttr::Bytes request = ttr::create_modbus_command(1, ttr::fn::kReadInput, ttr::ireg::INT_TEMP, 1);

    double total_s = 0;
    double worst_s = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const ttr::Bytes reply = link.exchange(request, wait_s, "📥 Получен ответ от slave: ");
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(took);
        total_s += took;
        worst_s = std::max(worst_s, took);
        if (reply.size() != 7) state.SkipWithError("the reply did not come within the wait");
    }
    const double mean_s = total_s / static_cast<double>(state.iterations());
    state.counters["ratio"] = mean_s / wait_s;
    state.counters["overhead_%"] = (mean_s / wait_s - 1) * 100;
    state.counters["worst_overhead_%"] = (worst_s / wait_s - 1) * 100;
    benchmark::DoNotOptimize(log_bytes);
}

BENCHMARK(BM_LoggedExchange)
    ->ArgName("wait_ms")
    ->Arg(100)
    ->Arg(200)
    ->Arg(500)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
