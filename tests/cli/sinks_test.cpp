// The plant outputs as sinks, fed typed passes directly: what must hold on
// every platform, Windows included (no simulator needed).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "cli/sink.h"
#include "line_protocol.h"
#include "passes.h"
#include "paths/utf8_path.h"

namespace ttr::testing {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(InfluxSink, EscapesTagsAndWritesTheStatusOfAPassWithoutValues) {
    std::ostringstream out;
    const auto sink = cli::make_influx_sink(out);
    const cli::Pass answered =
        pass_of("1970-01-01T03:00:01.500+03:00", 12.5, {answered_read("INT_TEMP", 25), failed_read("VCC_MV")});
    const cli::Pass silent = pass_of("1970-01-01T00:00:02.000Z", 500, {failed_read("INT_TEMP")});
    sink->pass({"COM 3,a=b\\", 7, 42u, {}}, answered);
    sink->pass({"CO\\M3", 7, 42u, {}}, silent);
    const auto lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 2u) << out.str();
    // A trailing backslash cannot be written in a tag (it would escape the
    // separator): "%5C"; one inside is written as it is.
    EXPECT_EQ(lines[0],
              R"(ttr,address=7,barcode=42,port=COM\ 3\,a\=b%5C INT_TEMP=25i,up=1i,failed_reads=1i,pass_duration_ms=12.500 1500000000)");
    EXPECT_EQ(lines[1], R"(ttr,address=7,barcode=42,port=CO\M3 up=0i,failed_reads=1i,pass_duration_ms=500.000 2000000000)");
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
    std::ostringstream err;
    const auto sink = cli::make_prom_sink(path, err);
    const auto pass = [](int temp) {
        return pass_of("2024-05-01T12:00:00.000Z", 0,
                       {answered_read("INT_TEMP", temp, 2.5), answered_read("VCC_MV", 12000, 30)});
    };
    const auto text = [&] {
        std::ifstream in(utf8_path(path));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const std::string labels = R"({port="COM3",address="7",barcode="42"})";
    sink->pass({"COM3", 7, 42u, {}}, pass(25));
    EXPECT_NE(text().find("ttr_temperature_celsius" + labels + " 25\n"), std::string::npos) << text();
    sink->pass({"COM3", 7, 42u, {}}, pass(26));  // over the file of the first
    EXPECT_NE(text().find("ttr_temperature_celsius" + labels + " 26\n"), std::string::npos) << text();
    EXPECT_NE(text().find("ttr_supply_voltage_volts" + labels + " 12\n"), std::string::npos) << text();
    EXPECT_NE(text().find("ttr_reads_total" + labels + " 4\n"), std::string::npos) << text();
    EXPECT_NE(text().find("ttr_reply_time_seconds_sum" + labels + " 0.065\n"), std::string::npos) << text();
    EXPECT_NE(text().find(R"(ttr_reply_time_seconds_bucket{port="COM3",address="7",barcode="42",le="0.005"} 2)"),
              std::string::npos) << text();
    EXPECT_NE(text().find(R"(ttr_reply_time_seconds_bucket{port="COM3",address="7",barcode="42",le="0.05"} 4)"),
              std::string::npos) << text();
    EXPECT_NE(text().find(R"(ttr_failed_reads_total{port="COM3",address="7",barcode="42",cause="bad_crc"} 0)"),
              std::string::npos) << text();
    EXPECT_FALSE(std::filesystem::exists(utf8_path(path + ".tmp")));

    // A file that cannot be written: said once, counted, never fatal; said
    // again when it can be written once more.
    std::filesystem::create_directory(utf8_path(path + ".tmp"));
    for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(sink->pass({"COM3", 7, 42u, {}}, pass(27)));
    EXPECT_NE(text().find("ttr_temperature_celsius" + labels + " 26\n"), std::string::npos);
    EXPECT_EQ(err.str(), "⚠️ Prometheus: не удалось записать файл " + path + ".tmp; опрос продолжается\n");
    std::filesystem::remove(utf8_path(path + ".tmp"));
    sink->pass({"COM3", 7, 42u, {}}, pass(28));
    EXPECT_NE(err.str().find("✅ Prometheus: файл " + path + " снова записывается"), std::string::npos) << err.str();
    EXPECT_NE(text().find("ttr_textfile_write_failures_total 3\n"), std::string::npos) << text();

    // The end of the watch: every module down, its values gone, the file kept.
    cli::Json summary;
    sink->finish(summary);
    EXPECT_EQ(summary["prom"]["write_failures"], 3);
    EXPECT_NE(text().find("ttr_up" + labels + " 0\n"), std::string::npos) << text();
    EXPECT_EQ(text().find("ttr_temperature_celsius{"), std::string::npos) << text();
    std::filesystem::remove(utf8_path(path));
}

}  // namespace
}  // namespace ttr::testing
