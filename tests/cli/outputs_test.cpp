// watch's plant outputs that need no service: the InfluxDB line protocol
// on stdout (parsed here as the protocol reads it) and the Prometheus
// textfile (parsed by prometheus_client's own parser).
#include <atomic>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <map>
#include <thread>

#include "cli/sink.h"
#include "cli_fixture.h"
#include "line_protocol.h"
#include "modbus/registers.h"

namespace ttr::testing {
namespace {

namespace fault = sim::fault;
using namespace std::chrono_literals;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class Outputs : public CliTest {
protected:
    CliRun watch(int passes, std::vector<std::string> args) {
        args.insert(args.begin(), "watch");
        return at_sim(args, [passes](cli::Io& io) {
            io.sleep_until = [passes, n = 0](std::chrono::steady_clock::time_point) mutable { return ++n >= passes; };
        });
    }
};

TEST_F(Outputs, InfluxALinePerPassWithTheFailedReadLeftOutAndTheStatusFields) {
    sim->add_fault({fault::Silence{}, 4, ireg::VCC_MV, 1, 1});  // the second pass's VCC_MV
    sim->set_input(ireg::INT_TEMP_ON, 0xFFF6);
    const long long before = now_ns();
    const CliRun r = watch(3, {"--interval", "0", "--format", "influx"});
    const long long after = now_ns();
    ASSERT_EQ(r.code, 0) << r.err;
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    long long last = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Point p = parse_point(lines[i]);
        EXPECT_EQ(p.measurement, "ttr");
        EXPECT_EQ(p.tags, (std::map<std::string, std::string>{
                              {"address", "1"}, {"barcode", "123456"}, {"port", sim->port_path()}}));
        // The registers that answered and the three status fields.
        EXPECT_EQ(p.fields.size(), i == 1 ? 15u : 16u) << lines[i];
        EXPECT_EQ(p.fields.count("VCC_MV"), i == 1 ? 0u : 1u) << lines[i];
        EXPECT_EQ(p.fields.at("INT_TEMP"), "25i");
        EXPECT_EQ(p.fields.at("INT_TEMP_ON"), "-10i");  // signed, in degrees
        EXPECT_EQ(p.fields.at("up"), "1i");
        EXPECT_EQ(p.fields.at("failed_reads"), i == 1 ? "1i" : "0i");
        for (const auto& [name, value] : p.fields) {
            if (name != "pass_duration_ms") {
                EXPECT_EQ(value.back(), 'i') << name;
            }
        }
        EXPECT_NE(p.fields.at("pass_duration_ms").find('.'), std::string::npos);  // a float from the first line
        // Nanoseconds of the pass (whose time is kept to the millisecond).
        const long long ts = std::stoll(p.timestamp);
        EXPECT_GE(ts, before / 1'000'000 * 1'000'000);
        EXPECT_LE(ts, after);
        EXPECT_GE(ts, last);
        last = ts;
    }
    EXPECT_EQ(parse_point(lines[0]).fields.at("VCC_MV"), "12000i");
}

// prometheus_client's parser on the file: its samples, or the parser's error.
struct PromSamples {
    bool parsed = false;
    std::string error;
    cli::Json samples;
    // The value of the one sample named so with these labels among others.
    std::optional<double> value(const std::string& name, const std::map<std::string, std::string>& labels) const {
        for (const auto& s : samples) {
            if (s["name"] != name) continue;
            bool match = true;
            for (const auto& [k, v] : labels) match = match && s["labels"].value(k, std::string("\x01")) == v;
            if (match) return s["value"].get<double>();
        }
        return std::nullopt;
    }
    std::string type_of(const std::string& family) const {
        for (const auto& s : samples) {
            if (s["family"] == family) return s["type"];
        }
        return "";
    }
};

PromSamples parse_prom(const std::string& path) {
    PromSamples r;
    // Debian's interpreter, which python3-prometheus-client installs into.
    const std::string command = std::string("/usr/bin/python3 ") + TTR_PROM_PARSE + " '" + path + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    r.parsed = ::pclose(pipe) == 0;
    if (r.parsed) {
        r.samples = cli::Json::parse(text);
    } else {
        r.error = text;
    }
    return r;
}

class Prom : public Outputs {
protected:
    void TearDown() override {
        std::filesystem::remove(path);
        std::filesystem::remove(snapshot);
    }
    // `passes` passes; the file as the last pass left it is kept at
    // `snapshot` (the end of the watch rewrites `path`).
    CliRun watch_keeping(int passes, std::vector<std::string> args, const std::string& timeout = "0.2") {
        args.insert(args.begin(), {"--port", sim->port_path(), "--timeout", timeout, "watch"});
        return run(args, [this, passes](cli::Io& io) {
            io.sleep_until = [this, passes, n = 0](std::chrono::steady_clock::time_point) mutable {
                std::filesystem::copy_file(path, snapshot, std::filesystem::copy_options::overwrite_existing);
                return ++n >= passes;
            };
        });
    }
    std::string path = (std::filesystem::temp_directory_path() /
                        ("ttr-" + std::to_string(::getpid()) + ".prom")).string();
    std::string snapshot = path + ".last";
};

// promtool's own lint of the file: its complaints, "" when it has none.
std::string promtool_complaints(const std::string& path) {
    const std::string command = "promtool check metrics < '" + path + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "promtool not started";
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    const int status = ::pclose(pipe);
    return status == 0 && text.empty() ? std::string() : "exit " + std::to_string(status) + ": " + text;
}

TEST_F(Prom, OneMetricPerQuantityInBaseUnitsCountersAndTheReplyTime) {
    sim->add_fault({fault::Silence{}, 4, ireg::VCC_MV, 0, 1});
    sim->add_fault({fault::Exception{4}, 3, hreg::CMD, 2, 1});
    const CliRun r = watch_keeping(3, {"--interval", "0", "--json", "--prom", path});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(promtool_complaints(snapshot), "");
    const PromSamples prom = parse_prom(snapshot);
    ASSERT_TRUE(prom.parsed) << prom.error;
    const std::map<std::string, std::string> module{{"port", sim->port_path()}, {"address", "1"}, {"barcode", "123456"}};

    EXPECT_EQ(prom.type_of("ttr_temperature_celsius"), "gauge");
    EXPECT_EQ(prom.type_of("ttr_modbus_errors"), "counter");
    EXPECT_EQ(prom.type_of("ttr_reads"), "counter");
    EXPECT_EQ(prom.type_of("ttr_failed_reads"), "counter");
    EXPECT_EQ(prom.type_of("ttr_reply_time_seconds"), "histogram");
    EXPECT_EQ(prom.value("ttr_temperature_celsius", module), 25);
    EXPECT_EQ(prom.value("ttr_supply_voltage_volts", module), 12);  // volts, not millivolts
    EXPECT_EQ(prom.value("ttr_channel_on", module), 0);
    // The last pass's CMD read failed: no sample that would show an old value.
    EXPECT_EQ(prom.value("ttr_command", {}), std::nullopt);
    EXPECT_EQ(prom.value("ttr_up", module), 1);
    EXPECT_EQ(prom.value("ttr_passes_total", module), 3);
    EXPECT_EQ(prom.value("ttr_reads_total", module), 39);
    EXPECT_EQ(prom.value("ttr_failed_reads_total", {{"barcode", "123456"}, {"cause", "no_reply"}}), 1);
    EXPECT_EQ(prom.value("ttr_failed_reads_total", {{"cause", "exception"}}), 1);
    EXPECT_EQ(prom.value("ttr_failed_reads_total", {{"cause", "bad_crc"}}), 0);  // there from 0

    // The histogram adds up the reply times the passes' JSON shows.
    double sum_ms = 0;
    int count = 0;
    for (const auto& line : lines_of(r.out)) {
        const cli::Json pass = cli::Json::parse(line);
        for (const auto& [name, reg] : pass["registers"].items()) {
            if (reg["reply_time_ms"].is_number()) {
                sum_ms += reg["reply_time_ms"].get<double>();
                ++count;
            }
        }
    }
    EXPECT_EQ(count, 38);  // the silent read has none
    EXPECT_EQ(prom.value("ttr_reply_time_seconds_count", module), count);
    EXPECT_EQ(prom.value("ttr_reply_time_seconds_bucket", {{"le", "+Inf"}}), count);
    EXPECT_NEAR(*prom.value("ttr_reply_time_seconds_sum", module), sum_ms / 1000, 1e-9);

    // At the end every module is down and shows no value as current.
    const PromSamples end = parse_prom(path);
    ASSERT_TRUE(end.parsed) << end.error;
    EXPECT_EQ(end.value("ttr_up", module), 0);
    EXPECT_EQ(end.value("ttr_temperature_celsius", {}), std::nullopt);
    EXPECT_EQ(end.value("ttr_passes_total", module), 3);
    EXPECT_EQ(promtool_complaints(path), "");
}

// A bus of three with one silent: a series per module with its own labels,
// the silent one down without a barcode; promtool finds nothing to say.
TEST_F(Prom, ThreeModulesEachWithItsLabels) {
    sim::SimulatorOptions options;
    options.addresses = {3, 7, 12};
    sim = std::make_unique<sim::DeviceSimulator>(options);
    sim->add_fault(sim::parse_fault_rule("silence,addr=7"));
    const CliRun r = watch_keeping(2, {"--address", "3,7,12", "--interval", "0", "--prom", path}, "0.05");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(promtool_complaints(snapshot), "");
    const PromSamples prom = parse_prom(snapshot);
    ASSERT_TRUE(prom.parsed) << prom.error;
    EXPECT_EQ(prom.value("ttr_up", {{"address", "3"}, {"barcode", "123456"}}), 1);
    EXPECT_EQ(prom.value("ttr_up", {{"address", "7"}, {"barcode", ""}}), 0);
    EXPECT_EQ(prom.value("ttr_up", {{"address", "12"}, {"barcode", "123458"}}), 1);
    EXPECT_EQ(prom.value("ttr_temperature_celsius", {{"address", "12"}}), 27);
    EXPECT_EQ(prom.value("ttr_temperature_celsius", {{"address", "7"}}), std::nullopt);
    EXPECT_EQ(prom.value("ttr_failed_reads_total", {{"address", "7"}, {"cause", "no_reply"}}), 26);
    EXPECT_EQ(prom.value("ttr_failed_reads_total", {{"address", "3"}, {"cause", "no_reply"}}), 0);
}

TEST_F(Prom, AReaderNeverFindsAHalfWrittenFile) {
    std::atomic<bool> done{false};
    std::vector<std::string> seen;
    std::thread reader([&] {
        while (!done) {
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            if (!text.str().empty()) seen.push_back(text.str());
        }
    });
    const CliRun r = watch(30, {"--interval", "0", "--prom", path});
    done = true;
    reader.join();
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_FALSE(seen.empty());
    for (const auto& text : seen) {
        // Every family, down to the last one's last sample.
        ASSERT_NE(text.find("# TYPE ttr_temperature_celsius gauge"), std::string::npos) << text;
        ASSERT_NE(text.find("\nttr_textfile_write_failures_total "), std::string::npos) << text;
        ASSERT_EQ(text.back(), '\n') << text;
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(Prom, AModuleThatNeverAnsweredIsDownWithItsFailedReads) {
    sim->add_fault({fault::Silence{}});
    const CliRun r = watch(2, {"--interval", "0", "--prom", path});
    ASSERT_EQ(r.code, 0) << r.err;
    const PromSamples prom = parse_prom(path);
    ASSERT_TRUE(prom.parsed) << prom.error;
    const std::map<std::string, std::string> unknown{{"address", "1"}, {"barcode", ""}};
    EXPECT_EQ(prom.value("ttr_up", unknown), 0);
    EXPECT_EQ(prom.value("ttr_failed_reads_total", {{"cause", "no_reply"}}), 26);
    EXPECT_EQ(prom.value("ttr_temperature_celsius", {}), std::nullopt);
}

}  // namespace
}  // namespace ttr::testing
