// Figures of ttr-cli against the simulator (9600 8N1 transfer times, 5 ms
// response delay):
//
//  1. one "ttr-cli read INT_TEMP" as a whole process, against "ttr-cli
//     --version" (the process start) and mbpoll reading the same input
//     register once on the same pseudo-terminal;
//  2. a watch pass of thirteen reads at interval 0 (the pass length that
//     the command itself reports);
//  3. search --fast finding a device at its factory settings, and the time
//     of one silent try against the time-out.
//
//   ttr_cli_bench [runs]        (default 30 runs of each process)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "device/search.h"
#include "device_simulator.h"
#include "support/stats.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr double kByteMs = 10.0 / 9600 * 1000;  // 8N1: ten bits a byte
constexpr double kDelayMs = 5.0;
const double kWireMs = 15 * kByteMs + kDelayMs;  // 8-byte request, 7-byte reply

struct Figures {
    double min = 0, median = 0, mean = 0, max = 0;
};

Figures figures(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    Figures f;
    f.min = v.front();
    f.max = v.back();
    f.median = ttr::bench::median(v);
    f.mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    return f;
}

void row(const std::string& what, const Figures& f) {
    std::printf("| %-44s | %7.1f | %7.1f | %7.1f | %7.1f |\n", what.c_str(), f.min, f.median, f.mean, f.max);
}

// Wall time of one process from fork to its exit, output to /dev/null.
double run_process(const std::vector<std::string>& args, int& status) {
    std::fflush(nullptr);  // the child must not write the table a second time
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::waitpid(pid, &status, 0);
    return Ms(Clock::now() - start).count();
}

Figures time_process(const std::vector<std::string>& args, int runs, const std::string& what) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        int status = 0;
        times.push_back(run_process(args, status));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "%s: run %d ended with status %d\n", what.c_str(), i, status);
        }
    }
    const Figures f = figures(times);
    row(what, f);
    return f;
}

ttr::sim::SimulatorOptions realistic(ttr::sim::DeviceSettings settings = {}) {
    ttr::sim::SimulatorOptions o;
    o.settings = settings;
    o.timing = ttr::sim::realistic_timing();
    return o;
}

void process_figures(int runs) {
    ttr::sim::DeviceSimulator sim(realistic());
    const std::string port = sim.port_path();
    std::printf("\n1. One read as a whole process (%d runs, ms); wire limit %.1f ms\n\n", runs, kWireMs);
    std::printf("| %-44s | %7s | %7s | %7s | %7s |\n|---|---|---|---|---|\n", "command", "min", "median", "mean", "max");
    const Figures start = time_process({TTR_CLI_PATH, "--version"}, runs, "ttr-cli --version (process start)");
    const Figures cli = time_process({TTR_CLI_PATH, "--port", port, "read", "INT_TEMP"}, runs, "ttr-cli read INT_TEMP");
    const Figures mbpoll = time_process({"mbpoll", "-m", "rtu", "-a", "1", "-b", "9600", "-P", "none", "-s", "1", "-t", "3",
                                        "-0", "-r", "8", "-c", "1", "-1", "-o", "0.5", port},
                                       runs, "mbpoll -t 3 -0 -r 8 -c 1 -1");
    std::printf("\nttr-cli median / mbpoll median: %.2f\n", cli.median / mbpoll.median);
    std::printf("ttr-cli median / (1.3 x wire limit + process start median): %.2f\n",
                cli.median / (1.3 * kWireMs + start.median));
}

void watch_figures(int passes) {
    ttr::sim::DeviceSimulator sim(realistic());
    std::ostringstream out, err;
    ttr::cli::Io io(out, err);
    io.sleep_until = [passes, n = 0](Clock::time_point) mutable { return ++n >= passes; };
    ttr::cli::run({"--port", sim.port_path(), "watch", "--interval", "0", "--json"}, io);
    std::vector<double> lengths;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        lengths.push_back(nlohmann::json::parse(line)["duration_ms"].get<double>());
    }
    const double limit = 13 * kWireMs;
    std::printf("\n2. A watch pass of 13 reads at interval 0 (%zu passes, ms); 13 exchanges on the wire: %.1f ms\n\n",
                lengths.size(), limit);
    std::printf("| %-44s | %7s | %7s | %7s | %7s |\n|---|---|---|---|---|\n", "figure", "min", "median", "mean", "max");
    const Figures f = figures(lengths);
    row("pass length", f);
    // The reply times the link measured (request's last byte to reply's last
    // byte): the simulator's share, which it paces with sleeps of its own.
    const auto summary = nlohmann::json::parse(err.str())["summary"]["reply_time_ms"];
    const double mean_reply = summary["mean"].get<double>();
    std::printf("| %-44s | %7.1f |         | %7.1f | %7.1f |\n", "reply time per exchange", summary["min"].get<double>(),
                mean_reply, summary["max"].get<double>());
    std::printf("\nmedian / wire limit: %.3f (bound 1.2); the window's pass: 7 s\n", f.median / limit);
    std::printf("mean pass beyond its 13 reply times: %.1f ms (%.1f ms an exchange)\n", f.mean - 13 * mean_reply,
                (f.mean - 13 * mean_reply) / 13);
}

void search_figures(int runs) {
    std::printf("\n3. search --fast, device at 9600 8N1 address 1 (%d runs, whole command in-process, ms)\n\n", runs);
    std::printf("| %-44s | %7s | %7s | %7s | %7s |\n|---|---|---|---|---|\n", "figure", "min", "median", "mean", "max");
    std::vector<double> finds;
    for (int i = 0; i < runs; ++i) {
        ttr::sim::DeviceSimulator sim(realistic());
        std::ostringstream out, err;
        ttr::cli::Io io(out, err);
        const auto start = Clock::now();
        const int code = ttr::cli::run({"--port", sim.port_path(), "search", "--fast"}, io);
        finds.push_back(Ms(Clock::now() - start).count());
        if (code != 0) std::fprintf(stderr, "search ended with %d: %s\n", code, err.str().c_str());
    }
    row("find and identify", figures(finds));

    // Silent tries: the device at address 40, so 39 tries go unanswered first.
    for (const double timeout : {0.02, 0.05, 0.1}) {
        ttr::sim::DeviceSimulator sim(realistic({40}));
        ttr::device::SearchOptions options;
        options.port = sim.port_path();
        options.timeout_s = timeout;
        std::vector<Clock::time_point> starts;
        options.progress = [&starts](const ttr::device::SearchProgress&) { starts.push_back(Clock::now()); };
        ttr::device::search(options);
        std::vector<double> per_try;
        for (std::size_t k = 1; k + 1 < starts.size(); ++k) per_try.push_back(Ms(starts[k] - starts[k - 1]).count());
        char what[64];
        std::snprintf(what, sizeof what, "silent try, time-out %.0f ms", timeout * 1000);
        const Figures f = figures(per_try);
        row(what, f);
        std::printf("|   beyond the time-out (median, max)            | %7.2f |         |         | %7.2f |\n",
                    f.median - timeout * 1000, f.max - timeout * 1000);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    process_figures(runs);
    watch_figures(20);
    search_figures(10);
}
