// The plant outputs as sinks, fed pass objects directly: what must hold on
// every platform, Windows included (no simulator needed).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "cli/sink.h"
#include "line_protocol.h"
#include "paths/utf8_path.h"

namespace ttr::testing {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(InfluxSink, EscapesTagsAndLeavesOutAPassWithoutValues) {
    std::ostringstream out;
    const auto sink = cli::make_influx_sink(out);
    const cli::Json answered = cli::Json::parse(
        R"({"time":"1970-01-01T03:00:01.500+03:00","registers":{"INT_TEMP":{"raw":25,"value":25},)"
        R"("VCC_MV":{"error":"нет ответа","cause":"no_reply"}}})");
    const cli::Json silent = cli::Json::parse(
        R"({"time":"1970-01-01T00:00:02.000Z","registers":{"INT_TEMP":{"error":"нет ответа","cause":"no_reply"}}})");
    sink->pass({"COM 3,a=b\\", 7, 42u, {}}, answered);
    sink->pass({"COM3", 7, 42u, {}}, silent);
    const auto lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 1u) << out.str();
    EXPECT_EQ(lines[0], R"(ttr,address=7,barcode=42,port=COM\ 3\,a\=b\\ INT_TEMP=25i 1500000000)");
    const Point p = parse_point(lines[0]);
    EXPECT_EQ(p.tags.at("port"), "COM 3,a=b\\");
}

TEST(PassTime, NanosecondsSince1970) {
    const struct {
        const char* text;
        std::optional<long long> ns;
    } cases[] = {
        {"1970-01-01T00:00:00.000Z", 0},
        {"1970-01-01T03:00:00.001+03:00", 1'000'000},
        {"2024-02-29T23:59:59.999-05:30", 1709270999999'000'000LL},
        {"2024-02-30T00:00:00.000Z", std::nullopt},
        {"2024-05-01T12:00:00", std::nullopt},
        {"2024-05-01 12:00:00.000Z", 1714564800000'000'000LL},  // the separator is not looked at
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::unix_nanoseconds(c.text), c.ns) << c.text;
}

TEST(PromSink, EachPassReplacesTheFile) {
    // As the command line gives it: UTF-8, also where %TEMP% holds Cyrillic.
    const std::string path = path_utf8(std::filesystem::temp_directory_path() /
                                       ("ttr-sink-" + std::to_string(::getpid()) + ".prom"));
    const auto sink = cli::make_prom_sink(path);
    const auto pass = [](int temp) {
        return cli::Json{{"time", "2024-05-01T12:00:00.000Z"},
                         {"registers", {{"INT_TEMP", {{"value", temp}, {"reply_time_ms", 2.5}}}}}};
    };
    const auto text = [&] {
        std::ifstream in(utf8_path(path));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    sink->pass({"COM3", 7, 42u, {}}, pass(25));
    EXPECT_NE(text().find("ttr_register_value{address=\"7\",barcode=\"42\",register=\"INT_TEMP\"} 25\n"),
              std::string::npos) << text();
    sink->pass({"COM3", 7, 42u, {}}, pass(26));  // over the file of the first
    EXPECT_NE(text().find("register=\"INT_TEMP\"} 26\n"), std::string::npos) << text();
    EXPECT_NE(text().find("ttr_reads_total{address=\"7\",barcode=\"42\"} 2\n"), std::string::npos) << text();
    EXPECT_NE(text().find("ttr_reply_time_seconds_sum{address=\"7\",barcode=\"42\"} 0.005\n"), std::string::npos)
        << text();
    EXPECT_FALSE(std::filesystem::exists(utf8_path(path + ".tmp")));
    std::filesystem::remove(utf8_path(path));
}

}  // namespace
}  // namespace ttr::testing
