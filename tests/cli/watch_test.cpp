// watch in-process: a line per pass, CSV rows under one header, the summary
// with failed reads by cause. (Ctrl-C on the real process: process_test.)
#include <filesystem>
#include <fstream>
#include <regex>

#include "cli_fixture.h"
#include "modbus/registers.h"

namespace ttr::testing {
namespace {

namespace fault = sim::fault;

class Watch : public CliTest {
protected:
    void TearDown() override { std::filesystem::remove(csv); }
    // Runs `passes` passes: the wait after the last one reports Ctrl-C.
    CliRun watch(int passes, std::vector<std::string> args) {
        args.insert(args.begin(), "watch");
        return at_sim(args, [passes](cli::Io& io) {
            io.sleep_until = [passes, n = 0](std::chrono::steady_clock::time_point) mutable { return ++n >= passes; };
        });
    }
    static std::vector<std::string> lines_of(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string csv = (std::filesystem::temp_directory_path() /
                       ("ttr-watch-" + std::to_string(::getpid()) + ".csv")).string();
};

TEST_F(Watch, AJsonObjectPerPassAndTheSummary) {
    sim->add_fault({fault::Silence{}, 4, ireg::VCC_MV, 0, 1});
    sim->add_fault({fault::Exception{4}, 3, hreg::CMD, 0, 1});
    const CliRun r = watch(3, {"--interval", "0", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const Json pass = Json::parse(lines[static_cast<std::size_t>(i)]);
        EXPECT_EQ(pass["pass"], i + 1);
        EXPECT_EQ(pass["registers"].size(), 13u);
        EXPECT_EQ(pass["registers"]["INT_TEMP"]["text"], "25 °C");
        EXPECT_TRUE(std::regex_match(pass["time"].get<std::string>(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")))
            << pass["time"];
    }
    EXPECT_EQ(Json::parse(lines[0])["registers"]["VCC_MV"]["cause"], "no_reply");
    EXPECT_EQ(Json::parse(lines[1])["registers"]["VCC_MV"]["value"], 12000);
    const Json summary = Json::parse(r.err)["summary"];
    EXPECT_EQ(summary["passes"], 3);
    EXPECT_EQ(summary["reads"], 39);
    EXPECT_EQ(summary["failed_reads"], 2);
    EXPECT_EQ(summary["failed_by_cause"], (Json{{"exception", 1}, {"no_reply", 1}}));
    EXPECT_LE(summary["reply_time_ms"]["min"].get<double>(), summary["reply_time_ms"]["mean"].get<double>());
    EXPECT_LE(summary["reply_time_ms"]["mean"].get<double>(), summary["reply_time_ms"]["max"].get<double>());
}

TEST_F(Watch, CsvRowsUnderOneHeaderAcrossRuns) {
    sim->add_fault({fault::Silence{}, 4, ireg::INT_TEMP, 1, 1});
    sim->set_input(ireg::INT_TEMP_ON, 0xFFF6);
    ASSERT_EQ(watch(2, {"--interval", "0", "--csv", csv}).code, 0);
    const CliRun second = watch(1, {"--interval", "0", "--csv", csv});
    ASSERT_EQ(second.code, 0);
    EXPECT_NE(second.err.find("⏹️ Опрос остановлен. Проходов: 1; чтений: 13; с ошибкой: 0"), std::string::npos)
        << second.err;

    std::ifstream in(csv);
    std::stringstream text;
    text << in.rdbuf();
    const auto rows = lines_of(text.str());
    ASSERT_EQ(rows.size(), 4u) << text.str();
    EXPECT_EQ(rows[0],
              "time,INT_TEMP,VCC_MV,INPUT,INT_TEMP_OFF,SYS_STATUS,MB_ERROR_CNT,INT_TEMP_ON,FUNC_STATUS,"
              "MB_LAST_ERROR,NHWD_TIMEOUT_S,NHWD_SAFE_STATE,DO_MODE,CMD");
    const std::regex row(R"(\d{4}-\d\d-\d\dT[0-9:.]+[+-]\d\d:\d\d,(.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(rows[1], m, row)) << rows[1];
    EXPECT_EQ(m[1].str(), "25,12000,0,85,16,0,-10,1,0,30,0,0,0");
    ASSERT_TRUE(std::regex_match(rows[2], m, row)) << rows[2];
    EXPECT_EQ(m[1].str(), ",12000,0,85,16,0,-10,1,0,30,0,0,0");  // the silent read: an empty cell
    EXPECT_TRUE(std::regex_match(rows[3], m, row)) << rows[3];
}

TEST_F(Watch, APassBeginsEveryIntervalOrWhenTheLastEnds) {
    std::vector<std::chrono::steady_clock::time_point> asked;
    const auto before = std::chrono::steady_clock::now();
    const CliRun r = at_sim({"watch", "--interval", "2.5"}, [&](cli::Io& io) {
        io.sleep_until = [&](std::chrono::steady_clock::time_point until) {
            asked.push_back(until);
            return asked.size() >= 2;
        };
    });
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(asked.size(), 2u);
    // Each wait ends 2.5 s after its pass began.
    EXPECT_GT(asked[0] - before, std::chrono::milliseconds(2500));
    EXPECT_LT(asked[0] - before, std::chrono::milliseconds(4000));
    EXPECT_GE(asked[1] - asked[0], std::chrono::milliseconds(0));
}

}  // namespace
}  // namespace ttr::testing
