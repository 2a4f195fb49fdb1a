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

    std::ifstream in(csv, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The window's table: a byte-order mark, CR LF, its columns and units.
    EXPECT_EQ(text.str().rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_EQ(text.str().find("\xEF\xBB\xBF", 1), std::string::npos);  // not again on the second run
    auto rows = lines_of(text.str().substr(3));
    ASSERT_EQ(rows.size(), 4u) << text.str();
    for (auto& r : rows) {
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r.back(), '\r') << r;
        r.pop_back();
    }
    EXPECT_EQ(rows[0],
              "Время,Адрес,NHWD_TIMEOUT_S,NHWD_SAFE_STATE,DO_MODE,CMD,INPUT,SYS_STATUS,MB_LAST_ERROR,"
              "MB_ERROR_CNT,INT_TEMP (°C),INT_TEMP_OFF (°C),INT_TEMP_ON (°C),VCC_MV (В),FUNC_STATUS");
    const std::regex row(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,1,(.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(rows[1], m, row)) << rows[1];
    EXPECT_EQ(m[1].str(), "30,0,0,0,0,16,0,0,25,85,-10,12.0,1");
    ASSERT_TRUE(std::regex_match(rows[2], m, row)) << rows[2];
    EXPECT_EQ(m[1].str(), "30,0,0,0,0,16,0,0,,85,-10,12.0,1");  // the silent read: an empty cell
    EXPECT_TRUE(std::regex_match(rows[3], m, row)) << rows[3];
}

// Whatever ends the passes, --json's last line says that the command failed,
// after the pass lines; the summary still goes to stderr.
TEST_F(Watch, AFailureEndsWithOneMoreObjectAfterThePassLines) {
    const struct {
        const char* what;
        std::string csv;
        int code;
        std::string error;
    } cases[] = {
        {"port lost", "", 4, "порт потерян: "},
        // A CSV that cannot be written does not end it: the port does.
        {"port lost, CSV not written", "/dev/full", 4, "порт потерян: "},
    };
    for (const auto& c : cases) {
        sim = std::make_unique<sim::DeviceSimulator>();
        std::vector<std::string> args = {"watch", "--interval", "0", "--json"};
        if (!c.csv.empty()) args.insert(args.end(), {"--csv", c.csv});
        const CliRun r = at_sim(args, [this](cli::Io& io) {
            io.sleep_until = [this](std::chrono::steady_clock::time_point) {
                sim->hang_up();  // after the first pass
                return false;
            };
        });
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.out << r.err;
        const auto lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 2u) << c.what << "\n" << r.out;
        EXPECT_EQ(Json::parse(lines[0])["pass"], 1) << c.what;
        const Json last = Json::parse(lines[1]);
        EXPECT_EQ(last["ok"], false) << c.what;
        EXPECT_EQ(last["exit_code"], c.code) << c.what;
        EXPECT_EQ(last["error"].get<std::string>().rfind(c.error, 0), 0u) << c.what << ": " << last["error"];
        EXPECT_EQ(Json::parse(lines_of(r.err).back())["summary"]["passes"], 1) << c.what << "\n" << r.err;
    }
}

// A CSV row that cannot be written is said once, counted, and the passes go
// on, their lines and other outputs with them.
TEST_F(Watch, ACsvThatCannotBeWrittenIsSaidOnceAndThePassesGoOn) {
    const CliRun r = watch(3, {"--interval", "0", "--json", "--csv", "/dev/full"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(lines_of(r.out).size(), 3u) << r.out;
    const auto err = lines_of(r.err);
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0], "⚠️ CSV: не удалось записать строку в файл /dev/full; опрос продолжается");
    EXPECT_EQ(Json::parse(err[1])["summary"]["csv"]["write_failures"], 3);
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
