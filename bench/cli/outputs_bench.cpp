// What the plant outputs cost a watch pass: the whole cycle from one pass's
// start to the next (reads, the pass's line, the outputs) at interval 0,
// against the simulator with a 9600-baud line's transfer times and a 5 ms
// response delay; MQTT publishes to Debian's mosquitto started here on a
// free loopback port. Modes take turns, a round of passes each, so that the
// machine's drift falls on all alike. A plain program that prints a table.
//
//   ttr_outputs_bench [rounds] [passes per round]   (default 6 and 10)
#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <sstream>

#include "cli/cli.h"
#include "cli/sink.h"
#include "device/pass.h"
#include "device_simulator.h"
#include "mqtt_broker.h"

namespace {

using Clock = std::chrono::steady_clock;

// Cycle lengths in ms of `passes` passes of watch with `extra` options.
std::vector<double> cycles(const std::string& port, const std::vector<std::string>& extra, int passes) {
    std::ostringstream out, err;
    ttr::cli::Io io(out, err);
    std::vector<Clock::time_point> starts;
    // At interval 0 each wait is asked until the start of its own pass.
    io.sleep_until = [&](Clock::time_point start) {
        starts.push_back(start);
        return static_cast<int>(starts.size()) > passes;
    };
    std::vector<std::string> args{"--port", port, "--json", "watch", "--interval", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (ttr::cli::run(args, io) != 0) std::fprintf(stderr, "watch failed: %s\n", err.str().c_str());
    std::vector<double> ms;
    for (std::size_t i = 1; i < starts.size(); ++i) {
        ms.push_back(std::chrono::duration<double, std::milli>(starts[i] - starts[i - 1]).count());
    }
    return ms;
}

// The time a sink takes on the watch's thread for one pass (µs), fed a
// real pass `runs` times.
double sink_us(ttr::cli::Sink& sink, const ttr::cli::Pass& pass, int runs) {
    const ttr::cli::Module module{"/dev/ttyUSB0", 1, 123456u, 1700000000u};
    std::vector<double> us;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        sink.pass(module, pass);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    return us[us.size() / 2];
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 6;
    const int passes = argc > 2 ? std::atoi(argv[2]) : 10;
    ttr::sim::SimulatorOptions options;
    options.timing = ttr::sim::realistic_timing();
    ttr::sim::DeviceSimulator sim(options);
    ttr::testing::Broker broker;
    const std::string prom = "/tmp/ttr-outputs-bench-" + std::to_string(::getpid()) + ".prom";
    const std::vector<std::pair<std::string, std::vector<std::string>>> modes{
        {"--json (no output)", {}},
        {"--json --mqtt", {"--mqtt", broker.url()}},
        {"--json --mqtt --ha-discovery", {"--mqtt", broker.url(), "--ha-discovery"}},
        {"--format influx", {"--format", "influx"}},
        {"--json --prom FILE", {"--prom", prom}},
    };
    std::map<std::string, std::vector<double>> lengths;
    for (int r = 0; r < rounds; ++r) {
        for (const auto& [name, extra] : modes) {
            auto ms = cycles(sim.port_path(), extra, passes);
            lengths[name].insert(lengths[name].end(), ms.begin(), ms.end());
        }
    }
    const double base = median(lengths[modes[0].first]);
    std::printf("A watch cycle of 13 reads at interval 0, %d rounds of %d passes per mode (ms)\n\n", rounds, passes);
    std::printf("| %-30s | %7s | %7s | %7s | %7s | %14s |\n|---|---|---|---|---|---|\n", "mode", "min", "median", "mean",
                "max", "median / plain");
    for (const auto& [name, extra] : modes) {
        const auto& v = lengths[name];
        const double mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
        std::printf("| %-30s | %7.1f | %7.1f | %7.1f | %7.1f | %14.3f |\n", name.c_str(),
                    *std::min_element(v.begin(), v.end()), median(v), mean, *std::max_element(v.begin(), v.end()),
                    median(v) / base);
    }

    // The same outputs alone, on the watch's thread: what they add to a pass
    // whatever the machine's load does to the reads.
    std::ostringstream err, sink_out;
    ttr::cli::Pass pass{"2024-05-01T12:00:00.000+03:00", 1, 41.2, {}};
    {
        // A real pass, read from the simulator as watch reads it.
        ttr::device::Target target;
        target.port = sim.port_path();
        ttr::device::Session session(target);
        session.open();
        ttr::device::PassObserver reads;
        pass.readings = ttr::device::run_pass(session, 1, ttr::device::watch_pass(), reads);
    }
    const double reads_ms = base;  // the plain cycle's median
    ttr::cli::MqttOptions mqtt;
    mqtt.url = broker.url();
    std::printf("\nEach output alone on the watch thread, median of 1000 passes (µs), against the plain cycle's median (%.1f ms)\n\n",
                reads_ms);
    std::printf("| %-30s | %9s | %17s |\n|---|---|---|\n", "output", "µs a pass", "(reads + it) / reads");
    const auto show = [&](const char* name, ttr::cli::Sink& sink) {
        const double us = sink_us(sink, pass, 1000);
        std::printf("| %-30s | %9.1f | %17.4f |\n", name, us, (reads_ms + us / 1000) / reads_ms);
    };
    {
        const auto sink = ttr::cli::make_mqtt_sink(mqtt, err);
        show("--mqtt", *sink);
        ttr::cli::Json summary;
        sink->finish(summary);
    }
    show("--format influx", *ttr::cli::make_influx_sink(sink_out));
    show("--prom FILE", *ttr::cli::make_prom_sink(prom, err));
    std::remove(prom.c_str());
    return 0;
}
