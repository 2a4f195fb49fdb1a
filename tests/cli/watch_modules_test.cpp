// watch over several modules on one bus (--address 3,7,12): each pass reads
// them in turn, a line (or JSON object with address and barcode), a CSV
// row and a part of the summary each.
#include <filesystem>
#include <fstream>
#include <regex>

#include "cli_fixture.h"
#include "line_protocol.h"
#include "modbus/registers.h"

namespace ttr::testing {
namespace {

// Same order as the simulator's addresses and the --address list, so an index m stands for one
// module throughout: m = 1 is address 7, barcode 123457 and INT_TEMP 26.
const int kAddresses[] = {3, 7, 12};

// Puts one simulator answering at three addresses in place of the inherited one, so at_sim() and
// watch() both reach the three-module bus.
class WatchModules : public CliTest {
protected:
    WatchModules() {
        sim::SimulatorOptions options;
        options.addresses = {3, 7, 12};
        sim = std::make_unique<sim::DeviceSimulator>(options);
    }
    // Removing a file that does not exist is no error, so tests that write no CSV can share this.
    void TearDown() override { std::filesystem::remove(csv); }
    // `passes` passes of the three; `timeout`: each exchange's bound.
    CliRun watch(int passes, std::vector<std::string> args, const std::string& timeout = "0.2") {
        // Inserted in front, so that what a test passes in args lands after "watch" and is read as
        // that command's own options.
        args.insert(args.begin(), {"--port", sim->port_path(), "--timeout", timeout, "--address", "3,7,12", "watch",
                                   "--interval", "0"});
        // The hook stands in for the wait between passes, and returning true ends the watch as
        // Ctrl-C would. With passes = 2 the first wait gives 1 >= 2, false, and the second 2 >= 2,
        // true; the lambda is mutable because n lives inside it.
        return run(args, [passes](cli::Io& io) {
            io.sleep_until = [passes, n = 0](std::chrono::steady_clock::time_point) mutable { return ++n >= passes; };
        });
    }
    // Splits at LF and leaves a CR in place, which the CSV patterns below rely on.
    static std::vector<std::string> lines_of(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The process id keeps test processes running side by side from sharing one file.
    std::string csv = (std::filesystem::temp_directory_path() /
                       ("ttr-watch-modules-" + std::to_string(::getpid()) + ".csv")).string();
};

TEST_F(WatchModules, AJsonObjectPerModulePerPassAndASummaryPerModule) {
    const CliRun r = watch(2, {"--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto lines = lines_of(r.out);
    // Two passes of three modules.
    ASSERT_EQ(lines.size(), 6u) << r.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Json j = Json::parse(lines[i]);
        // Lines go module by module within a pass: i = 4 gives m = 1 and pass 4 / 3 + 1 = 2, the
        // second reading of address 7.
        const std::size_t m = i % 3;
        EXPECT_EQ(j["pass"], static_cast<int>(i / 3) + 1) << lines[i];
        EXPECT_EQ(j["address"], kAddresses[m]) << lines[i];
        EXPECT_EQ(j["barcode"], 123456 + static_cast<int>(m)) << lines[i];
        EXPECT_EQ(j["registers"].size(), 13u);
        EXPECT_EQ(j["registers"]["INT_TEMP"]["value"], 25 + static_cast<int>(m)) << lines[i];
    }
    // The whole of stderr is parsed as one JSON document, so a stray note beside the summary fails
    // the test too.
    const Json summary = Json::parse(r.err)["summary"];
    EXPECT_EQ(summary["passes"], 2);
    // 2 passes x 3 modules x 13 registers = 78; a single module has 26 of them.
    EXPECT_EQ(summary["reads"], 78);
    ASSERT_EQ(summary["modules"].size(), 3u) << summary.dump();
    for (std::size_t m = 0; m < 3; ++m) {
        const Json& s = summary["modules"][m];
        EXPECT_EQ(s["address"], kAddresses[m]);
        EXPECT_EQ(s["barcode"], 123456 + static_cast<int>(m));
        EXPECT_EQ(s["passes"], 2);
        EXPECT_EQ(s["reads"], 26);
        EXPECT_EQ(s["failed_reads"], 0);
    }
}

// A silent module fails its own reads, lines and summary alone; its barcode
// stays unknown.
TEST_F(WatchModules, LinesCsvRowsAndSummaryOfEachWithOneModuleSilent) {
    // All 26 reads of address 7 run into their bound, so 0.05 s instead of the default 0.2 s keeps
    // the waiting near 1.3 s rather than 5.2 s.
    sim->add_fault(sim::parse_fault_rule("silence,addr=7"));
    const CliRun r = watch(2, {"--csv", csv}, "0.05");
    ASSERT_EQ(r.code, 0) << r.err;
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t m = i % 3;
        const std::string label = "  адрес " + std::to_string(kAddresses[m]) + "  INT_TEMP=";
        // The unit belongs to the number alone: a failed read ends in the cross with no °C after
        // it.
        EXPECT_NE(lines[i].find(label + (m == 1 ? "❌" : std::to_string(25 + m) + " °C")), std::string::npos)
            << lines[i];
    }
    EXPECT_NE(r.err.find("\n  адрес 3, штрих-код 123456: Проходов: 2; чтений: 26; с ошибкой: 0"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\n  адрес 7, штрих-код --: Проходов: 2; чтений: 26; с ошибкой: 26 (нет ответа: 26)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\n  адрес 12, штрих-код 123458: Проходов: 2; чтений: 26; с ошибкой: 0"), std::string::npos)
        << r.err;

    // Read as binary so that the CR ending a row reaches the patterns unchanged.
    std::ifstream in(csv, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const auto rows = lines_of(text.str());
    ASSERT_EQ(rows.size(), 7u) << text.str();  // the header and a row per module per pass
    // Time, address and 13 values; the two groups catch the address and INT_TEMP, the values that
    // differ between the answering modules.
    const std::regex row(R"([^,]+,(\d+),30,0,0,0,0,16,0,0,(\d+),85,-10,12.0,1\r)");
    // The {13} repeats the comma before it: one after the address and twelve between 13 empty
    // cells. A silent module still gets its row, with the columns in place.
    const std::regex silent(R"([^,]+,7,{13}\r)");
    // Row 0 is the header, hence i - 1 when finding the module: row 5 gives 4 % 3 = 1, address 7.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::size_t m = (i - 1) % 3;
        std::smatch match;
        if (m == 1) {
            EXPECT_TRUE(std::regex_match(rows[i], silent)) << rows[i];
            continue;
        }
        ASSERT_TRUE(std::regex_match(rows[i], match, row)) << rows[i];
        EXPECT_EQ(match[1].str(), std::to_string(kAddresses[m]));
        EXPECT_EQ(match[2].str(), std::to_string(25 + m));
    }
}

TEST_F(WatchModules, InfluxALinePerModuleTaggedWithItsAddressAndBarcode) {
    const CliRun r = watch(1, {"--format", "influx"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    for (std::size_t m = 0; m < 3; ++m) {
        const Point p = parse_point(lines[m]);
        EXPECT_EQ(p.tags.at("address"), std::to_string(kAddresses[m]));
        EXPECT_EQ(p.tags.at("barcode"), std::to_string(123456 + m));
        // The trailing i marks an integer field in the line protocol.
        EXPECT_EQ(p.fields.at("INT_TEMP"), std::to_string(25 + m) + "i");
    }
}

TEST_F(WatchModules, ABadListIsAUsageErrorAndSendsNothing) {
    // In turn a repeated address, a word, zero, an empty item and a number above 255. Most of
    // these lists also hold a good address, which must not be polled on its own.
    for (const std::string list : {"3,3", "3,x", "0,5", "3,,7", "3,256"}) {
        const CliRun r = at_sim({"--address", list, "watch", "--json"});
        EXPECT_EQ(r.code, 2) << list;
        EXPECT_EQ(r.json()["exit_code"], 2) << list;
    }
    EXPECT_TRUE(sim->received().empty());
}

// A service's whole command line from a file: the common options at its top,
// watch's under [watch]; the command line wins; a name it does not know is
// refused with that name, before anything is sent.
TEST_F(WatchModules, EveryOptionFromAConfigFileTheCommandLineWinning) {
    const std::string config = csv + ".conf";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before run() reads it.
    std::ofstream(config) << "# one bus\nport = \"" << sim->port_path()
                          << "\"\naddress = \"3,7,12\"\ntimeout = 0.2\njson = true\n\n[watch]\ninterval = 0\ncsv = \"" << csv
                          << "\"\n";
    // The same stop as in watch(), which cannot serve here because it puts the port, timeout and
    // addresses on the command line, where they would win over the file.
    const auto passes = [](int n) {
        return [n](cli::Io& io) {
            io.sleep_until = [n, i = 0](std::chrono::steady_clock::time_point) mutable { return ++i >= n; };
        };
    };
    CliRun r = run({"watch", "--config", config}, passes(2));
    ASSERT_EQ(r.code, 0) << r.err;
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(Json::parse(lines[i])["address"], kAddresses[i % 3]);
    EXPECT_TRUE(std::filesystem::exists(csv));

    // The 7 replaces the file's list instead of adding to it: two passes give two lines, and 26 is
    // the temperature of address 7.
    r = run({"--address", "7", "watch", "--config", config}, passes(2));
    ASSERT_EQ(r.code, 0) << r.err;
    lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(Json::parse(lines[0])["registers"]["INT_TEMP"]["value"], 26);

    // Forgets the requests of the two good runs, so the empty check at the end speaks for the
    // refused ones alone.
    sim->clear_frames();
    // Appended text falls under [watch], the last section of the file, which is why the message
    // names it with the "watch." prefix.
    std::ofstream(config, std::ios::app) << "mqtt-pasword-file = \"/etc/x\"\n";
    r = run({"watch", "--config", config});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--config: неизвестный параметр watch.mqtt-pasword-file"), std::string::npos) << r.err;
    r = run({"watch", "--config", config + ".absent"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--config: не удалось прочитать файл"), std::string::npos) << r.err;
    EXPECT_TRUE(sim->received().empty());
    std::filesystem::remove(config);
}

}  // namespace
}  // namespace ttr::testing
