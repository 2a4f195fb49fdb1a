// watch --influx against Debian's influxd started here, queried back with
// the influx shell: every field and tag with its type, a series per module,
// a failed read a gap, nothing lost over the database's restart, a refused
// password ending the watch, and tags escaped as the database reads them.
#include <map>
#include <set>

#include "cli/sink.h"
#include "cli_fixture.h"
#include "influx_server.h"
#include "passes.h"
#include "watch_child.h"

namespace ttr::testing {
namespace {

using namespace std::chrono_literals;

class Influx : public CliTest {
protected:
    Influx() {
        sim::SimulatorOptions options;
        options.addresses = {3, 7, 12};
        sim = std::make_unique<sim::DeviceSimulator>(options);
    }
    std::unique_ptr<Child> watch(const InfluxServer& db, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--port", sim->port_path(), "--json", "--timeout", "0.05", "--address", "3,7,12",
                                      "watch", "--interval", "0.1", "--influx", db.write_url()};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<Child>(args);
    }
    static Json interrupt(Child& child) { return testing::interrupt(child, "influx"); }
};

TEST_F(Influx, ThreeModulesWithTheirTypesAFailedReadAGapAndNothingLostOverARestart) {
    InfluxServer db;
    auto cli = watch(db);
    ASSERT_TRUE(wait_for([&] { return passes_printed(*cli) >= 9; }, 30s)) << cli->err();
    // Module 7 silent for a while: its lines say up=0 with no register fields.
    sim->add_fault(sim::parse_fault_rule("silence,addr=7"));
    const int silent_from = passes_printed(*cli);
    ASSERT_TRUE(wait_for([&] { return passes_printed(*cli) >= silent_from + 9; }, 30s));
    sim->clear_faults();
    // The database away for a while: the lines wait and go in once it is back.
    db.stop();
    ASSERT_TRUE(wait_for([&] { return cli->err().find("⚠️ InfluxDB: нет связи с базой") != std::string::npos; }, 30s))
        << cli->err();
    const int at_loss = passes_printed(*cli);
    ASSERT_TRUE(wait_for([&] { return passes_printed(*cli) >= at_loss + 15; }, 30s));
    db.start();
    ASSERT_TRUE(wait_for([&] { return cli->err().find("✅ InfluxDB: связь с базой") != std::string::npos; }, 60s))
        << cli->err();
    const Json summary = interrupt(*cli);
    const auto printed = json_lines(cli->out());
    EXPECT_EQ(summary["delivered"], printed.size()) << cli->err();
    EXPECT_EQ(summary["dropped"], 0);
    EXPECT_EQ(summary["undelivered"], 0);

    // Every field and tag with its type.
    std::map<std::string, std::string> types;
    for (const auto& row : db.rows("SHOW FIELD KEYS FROM ttr")) types[row["fieldKey"]] = row["fieldType"];
    EXPECT_EQ(types.size(), 16u);
    for (const char* name : {"INT_TEMP", "VCC_MV", "INPUT", "MB_ERROR_CNT", "CMD", "up", "failed_reads"}) {
        EXPECT_EQ(types[name], "integer") << name;
    }
    EXPECT_EQ(types["pass_duration_ms"], "float");
    std::set<std::string> tags;
    for (const auto& row : db.rows("SHOW TAG KEYS FROM ttr")) tags.insert(row["tagKey"]);
    EXPECT_EQ(tags, (std::set<std::string>{"address", "barcode", "port"}));
    // A series per module.
    EXPECT_EQ(db.rows("SHOW SERIES FROM ttr").size(), 3u);

    // Each module's every pass, the silent ones without values.
    std::map<int, std::set<int>> passes;  // address -> passes printed
    std::map<int, std::set<int>> silent;
    for (const auto& p : printed) {
        passes[p["address"].get<int>()].insert(p["pass"].get<int>());
        if (p["registers"]["INT_TEMP"].contains("error")) silent[p["address"].get<int>()].insert(p["pass"].get<int>());
    }
    EXPECT_FALSE(silent[7].empty());
    const int addresses[] = {3, 7, 12};
    for (int m = 0; m < 3; ++m) {
        const int address = addresses[m];
        const auto rows = db.rows("SELECT * FROM ttr WHERE address = '" + std::to_string(address) + "'");
        EXPECT_EQ(rows.size(), passes[address].size()) << address;
        std::size_t gaps = 0;
        for (const auto& row : rows) {
            EXPECT_EQ(row["barcode"], std::to_string(123456 + m));
            EXPECT_EQ(row["port"], sim->port_path());
            if (row["INT_TEMP"].is_null()) {
                ++gaps;
                EXPECT_EQ(row["up"], 0);
                EXPECT_EQ(row["failed_reads"], 13);
            } else {
                EXPECT_EQ(row["INT_TEMP"], 25 + m);
                EXPECT_EQ(row["up"], 1);
            }
        }
        EXPECT_EQ(gaps, silent[address].size()) << address;
    }
}

// A database that asks for a user: the user and password from a file; a
// wrong one ends the watch with its own code and the database's reason.
TEST_F(Influx, AUserFromAFileAndARefusedOneEndsTheWatch) {
    const std::string password = "influx-" + std::to_string(::getpid());
    InfluxServer db(password);
    const auto dir = std::filesystem::temp_directory_path();
    const std::string right = (dir / ("ttr-influx-right-" + std::to_string(::getpid()))).string();
    const std::string wrong = (dir / ("ttr-influx-wrong-" + std::to_string(::getpid()))).string();
    for (const auto& [path, text] : {std::pair{right, "ttr:" + password}, std::pair{wrong, std::string("ttr:nope")}}) {
        std::ofstream(path) << text << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    auto good = watch(db, {"--influx-token-file", right});
    ASSERT_TRUE(wait_for([&] { return passes_printed(*good) >= 6; }, 30s)) << good->err();
    const Json summary = interrupt(*good);
    EXPECT_EQ(summary["delivered"], passes_printed(*good)) << good->err();

    auto refused = watch(db, {"--influx-token-file", wrong});
    ASSERT_EQ(refused->wait(30s), 6) << refused->err();
    const std::string error = json_lines(refused->out()).back()["error"];
    EXPECT_NE(error.find("InfluxDB: база 127.0.0.1:" + std::to_string(db.port()) + " не приняла запись: токен или имя и пароль не приняты (HTTP 401"),
              std::string::npos) << error;
    EXPECT_EQ((refused->out() + refused->err()).find("nope"), std::string::npos);

    // Bad addresses and a password in the URL are refused before anything is sent.
    sim->clear_frames();
    for (const std::string url : {"ftp://127.0.0.1/write?db=ttr", "http://127.0.0.1:8086/query?db=ttr",
                                  "http://ttr:secret@127.0.0.1:8086/write?db=ttr", "http://127.0.0.1:8086/api/v2/write?org=o"}) {
        const CliRun r = at_sim({"watch", "--influx", url});
        EXPECT_EQ(r.code, 2) << url;
        EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(sim->received().empty());
    std::filesystem::remove(right);
    std::filesystem::remove(wrong);
}

// Tag values as the database stores them: spaces, commas, equals signs and
// backslashes, a trailing one included.
TEST_F(Influx, TagsEscapedAsTheDatabaseReadsThem) {
    InfluxServer db;
    std::ostringstream err;
    cli::InfluxOptions options;
    options.url = db.write_url();
    const auto sink = cli::make_influx_http_sink(options, err);
    const std::vector<std::pair<std::string, std::string>> ports{
        {"COM 3,a=b", "COM 3,a=b"}, {"\\\\.\\COM3", "\\\\.\\COM3"}, {"COM4\\", "COM4%5C"}};
    int second = 0;
    for (const auto& [port, stored] : ports) {
        ++second;
        sink->pass({port, 1, 42u, {}},
                   pass_of("2024-05-01T12:00:0" + std::to_string(second) + ".000Z", 12, {answered_read("INT_TEMP", 25)}));
    }
    Json summary;
    sink->finish(summary);
    EXPECT_EQ(summary["influx"]["delivered"], 3) << err.str();
    EXPECT_EQ(summary["influx"]["rejected"], 0) << err.str();
    std::set<std::string> seen;
    for (const auto& row : db.rows("SHOW TAG VALUES FROM ttr WITH KEY = port")) seen.insert(row["value"]);
    std::set<std::string> expected;
    for (const auto& [port, stored] : ports) expected.insert(stored);
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace ttr::testing
