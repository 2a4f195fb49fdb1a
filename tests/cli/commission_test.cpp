// commission: passing, and failing at each of its steps with the right code
// and every step's exchanges in the report.
#include <filesystem>
#include <fstream>

#include "cli_fixture.h"
#include "modbus/registers.h"

namespace ttr::testing {
namespace {

namespace fault = sim::fault;

// Adds a report file to the CLI fixture. The process id in its name keeps test processes running
// side by side from overwriting each other's report; tests within one process use the same name,
// one after the other.
class Commission : public CliTest {
protected:
    // remove() only returns false when the file does not exist, so tests that never write a report
    // pass through here as well.
    void TearDown() override { std::filesystem::remove(report); }
    // Parses the file that --report wrote, where CliRun::json() parses what went to standard
    // output.
    Json read_report() const {
        std::ifstream in(report);
        return Json::parse(in);
    }
    std::string report = (std::filesystem::temp_directory_path() /
                          ("ttr-commission-" + std::to_string(::getpid()) + ".json")).string();
};

// The full run, with two parameters and the channel test. Output is in words here, so the step
// details are checked in the report file.
TEST_F(Commission, EveryStepVerified) {
    const CliRun r = at_sim({"commission", "--expect-barcode", "123456", "--set", "NHWD_TIMEOUT_S=60", "--set",
                             "do_mode=2", "--channel-test", "--report", report});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Итог: модуль проверен, все шаги подтверждены"), std::string::npos) << r.out;
    const Json j = read_report();
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["barcode"], 123456);
    std::vector<std::string> names;
    for (const auto& step : j["steps"]) {
        names.push_back(step["step"]);
        EXPECT_EQ(step["verdict"], "ok") << step.dump();
        ASSERT_FALSE(step["exchanges"].empty()) << step.dump();
        for (const auto& e : step["exchanges"]) {
            // Both kinds of request used, reading registers and writing a single one, are 8 bytes
            // long with the CRC, which makes 16 hex digits.
            EXPECT_EQ(e["sent"].get<std::string>().size(), 16u);
            EXPECT_FALSE(e["received"].get<std::string>().empty());
        }
    }
    // Fixes the order as well as the set of steps: the error counter is read before the first
    // write and again after the last, and do_mode is reported under its upper-case name.
    EXPECT_EQ(names, (std::vector<std::string>{"identify", "errors_before", "set:NHWD_TIMEOUT_S", "set:DO_MODE",
                                               "channel_on", "channel_off", "errors_after"}));
    // Step 4 is channel_on, and its first exchange writes 1 to register 8. A device confirms
    // function 06 by repeating the request, so sent and received are identical down to the CRC.
    EXPECT_EQ(j["steps"][4]["exchanges"][0]["sent"], "010600080001C9C8");
    EXPECT_EQ(j["steps"][4]["exchanges"][0]["received"], "010600080001C9C8");
    EXPECT_EQ(j["steps"][2]["exchanges"].size(), 2u);  // the write and its read-back
    EXPECT_EQ(sim->holding(hreg::NHWD_TIMEOUT_S), 60);
    EXPECT_EQ(sim->holding(hreg::DO_MODE), 2);
    // The channel test switches off last, so the channel ends closed.
    EXPECT_EQ(sim->holding(hreg::INPUT), 0);
}

// Each case breaks one step of the same command line. The two numbers ending a rule say how many
// matching requests pass first and how many are then hit. "channel stays on" has 1, 1: the INPUT
// read after switching on is true, the one after switching off is falsified to 1. In the same way
// the second read of MB_ERROR_CNT, the one of errors_after, gives 4.
TEST_F(Commission, FailsAtEachStep) {
    const struct {
        const char* what;
        std::vector<sim::FaultRule> faults;
        std::vector<std::string> extra;
        int code;
        const char* failed_step;
    } cases[] = {
        {"another module", {}, {"--expect-barcode", "654321"}, 1, "identify"},
        {"silent module", {{fault::Silence{}}}, {}, 3, "identify"},
        {"parameter not kept", {{fault::Value{5}, 3, hreg::NHWD_TIMEOUT_S, 0, 1}}, {}, 1, "set:NHWD_TIMEOUT_S"},
        {"parameter refused", {{fault::Exception{3}, 6, hreg::NHWD_TIMEOUT_S}}, {}, 1, "set:NHWD_TIMEOUT_S"},
        {"channel stays off", {{fault::Value{0}, 3, hreg::INPUT, 0, 1}}, {}, 1, "channel_on"},
        {"channel stays on", {{fault::Value{1}, 3, hreg::INPUT, 1, 1}}, {}, 1, "channel_off"},
        {"errors counted meanwhile", {{fault::Value{4}, 4, ireg::MB_ERROR_CNT, 1, 1}}, {}, 1, "errors_after"},
    };
    for (const auto& c : cases) {
        sim = std::make_unique<sim::DeviceSimulator>();
        for (const auto& rule : c.faults) sim->add_fault(rule);
        std::vector<std::string> args = {"commission", "--set", "NHWD_TIMEOUT_S=60", "--channel-test", "--json"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliRun r = at_sim(args);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.out;
        const Json j = r.json();
        EXPECT_EQ(j["ok"], false) << c.what;
        // Stays empty when no step failed, which then differs from the expected name. Only the
        // first failure counts, since the error message has to begin with that step's name.
        std::string first_failed;
        for (const auto& step : j["steps"]) {
            if (step["verdict"] == "failed") {
                first_failed = step["step"];
                break;
            }
        }
        EXPECT_EQ(first_failed, c.failed_step) << c.what;
        EXPECT_EQ(j["error"].get<std::string>().rfind(c.failed_step, 0), 0u) << c.what << ": " << j["error"];
    }
}

// The frames go to standard error, so standard output remains one JSON document that can be parsed
// even with --verbose.
TEST_F(Commission, VerboseFramesAndTheReportBothSeeEveryExchange) {
    const CliRun r = at_sim({"commission", "--verbose", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The request reads one register, number 2; the reply carries 02 data bytes holding 0000, then
    // its CRC B844.
    EXPECT_EQ(r.err.rfind("📤 Отправлена команда: 01030002000125CA\n📥 Получен ответ от slave: 0103020000B844 (", 0), 0u)
        << r.err;
    std::size_t exchanges = 0;
    const Json j = r.json();
    for (const auto& step : j["steps"]) exchanges += step["exchanges"].size();
    EXPECT_EQ(exchanges, 9u);  // seven of identify, the error counter twice
    // The report must agree with what the simulator counted, so a request sent without being
    // recorded would show up here.
    EXPECT_EQ(exchanges, sim->received().size());
}

// The simulator's barcode is 123456, so the expected 1 fails at identify. Reads may have happened
// by then, but no function 06 request, and the steps that would write are listed as skipped.
TEST_F(Commission, NothingIsWrittenToAnotherModule) {
    const CliRun r = at_sim({"commission", "--expect-barcode", "1", "--set", "CMD=7", "--channel-test"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(received_with_function(6), 0u);
    EXPECT_NE(r.out.find("⏭️ set:CMD"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("❌ identify: штрих-код 123456 вместо ожидаемого 1"), std::string::npos) << r.out;
}

TEST_F(Commission, AReportThatCannotBeWrittenFailsTheCommission) {
    const std::string no_dir = (std::filesystem::temp_directory_path() / "ttr-no-such-dir" / "r.json").string();
    // Two different failures: in a missing directory the file cannot be created, whereas /dev/full
    // on Linux opens normally and fails only when data is written to it. Checking the open alone
    // would miss the second.
    for (const std::string& path : {no_dir, std::string("/dev/full")}) {
        const CliRun r = at_sim({"commission", "--report", path, "--json"});
        EXPECT_EQ(r.code, 5) << path << "\n" << r.out << r.err;
        const Json j = r.json();
        EXPECT_EQ(j["ok"], false) << path;
        EXPECT_EQ(j["exit_code"], 5) << path;
        EXPECT_NE(j["error"].get<std::string>().find(path), std::string::npos) << j["error"];
        // Without this an empty list would pass the loop below unnoticed. All steps are "ok" and
        // the exit code is still 5, so a lost report is told apart from a module that failed.
        ASSERT_FALSE(j["steps"].empty()) << path;
        for (const auto& step : j["steps"]) EXPECT_EQ(step["verdict"], "ok") << step.dump();
    }
    // In text the steps stay, and the verdict says what is missing.
    const CliRun r = at_sim({"commission", "--report", no_dir});
    EXPECT_EQ(r.code, 5);
    EXPECT_NE(r.out.find("✅ errors_after"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Итог: модуль проверен"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("❌ Ошибка: не удалось записать отчет в файл " + no_dir), std::string::npos) << r.err;
}

TEST_F(Commission, BadSettingsAreUsageErrors) {
    // In turn: no equals sign, no value, a value above 65535, a register that is not a settable
    // parameter, and an unknown name.
    for (const char* set : {"CMD", "CMD=", "CMD=70000", "INPUT=1", "NOPE=1"}) {
        EXPECT_EQ(at_sim({"commission", "--set", set}).code, 2) << set;
    }
    EXPECT_EQ(at_sim({"commission", "--expect-barcode", "x"}).code, 2);
    // The same check and reasons as `set` and the window's parameter row.
    const CliRun negative = at_sim({"commission", "--set", "CMD=-3"});
    EXPECT_EQ(negative.code, 2);
    EXPECT_NE(negative.err.find("--set \"CMD=-3\": значение \"-3\" вне диапазона, допустимо 0–65535"),
              std::string::npos)
        << negative.err;
    // Covers every run above: settings and barcode are checked before the first request.
    EXPECT_TRUE(sim->received().empty());
}

}  // namespace
}  // namespace ttr::testing
