// watch --reconnect in-process: the port's stable name is a symlink (as
// udev's /dev/serial/by-id names are); the simulator behind it hangs up and
// a new pseudo-terminal comes back under the same name.
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "cli_fixture.h"
#include "modbus/modbus.h"
#include "modbus/registers.h"
#include "tcp_gateway.h"

namespace ttr::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class WatchReconnect : public CliTest {
protected:
    void SetUp() override {
        fs::create_directories(dir);
        fs::create_symlink(sim->port_path(), link);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Pulled out: the name goes first, as udev removes a by-id link; left
    // leading to the node's number, it would find whatever pseudo-terminal
    // the kernel hands that number to next, in any process.
    void pull_out() {
        fs::remove(link);
        sim->hang_up();
    }
    // Another pseudo-terminal behind the same name.
    void plug_in(std::optional<int> barcode_lo = std::nullopt) {
        returned = std::make_unique<sim::DeviceSimulator>();
        if (barcode_lo) returned->set_input(ireg::BARCODE_LO, *barcode_lo);
        fs::remove(link);
        fs::create_symlink(returned->port_path(), link);
    }
    CliRun watch(const std::function<bool()>& on_sleep) {
        return run({"--port", link.string(), "--timeout", "0.2", "watch", "--interval", "0", "--json", "--reconnect",
                    "--csv", (dir / "values.csv").string()},
                   [&](cli::Io& io) { io.sleep_until = [&](Clock::time_point) { return on_sleep(); }; });
    }
    // The returned device was asked for its whole barcode (and the answer
    // noted before the next look).
    bool asked_for_barcode_hi() const {
        if (!returned) return false;
        for (const auto& frame : returned->received()) {
            if (frame.bytes.size() >= 4 && frame.bytes[1] == fn::kReadInput && frame.bytes[3] == ireg::BARCODE_HI) {
                return true;
            }
        }
        return false;
    }
    static std::vector<std::string> lines_of(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The summary is the last line on stderr, after the notes.
    static Json summary_of(const CliRun& r) { return Json::parse(lines_of(r.err).back())["summary"]; }

    fs::path dir = fs::temp_directory_path() / ("ttr-watch-replug-" + std::to_string(::getpid()));
    fs::path link = dir / "usb-TTR_RS485_A1B2C3-if00-port0";
    std::unique_ptr<sim::DeviceSimulator> returned;
};

TEST_F(WatchReconnect, PassesAndCsvRowsGoOnAfterTheGapWhichTheSummaryCounts) {
    constexpr auto kAway = 300ms;
    int sleeps = 0;
    bool back = false;
    int after = 0;
    const auto started = Clock::now();
    const CliRun r = watch([&] {
        ++sleeps;
        if (sleeps == 2) pull_out();  // after the second pass
        if (sleeps == 3 && !back) {
            // The first look while the port is away: keep it away a while.
            std::this_thread::sleep_for(kAway);
            plug_in();
            back = true;
            return false;
        }
        return back && ++after >= 2;  // two passes after the gap, then Ctrl-C
    });
    const auto whole_run = Clock::now() - started;
    ASSERT_EQ(r.code, 0) << r.out << r.err;

    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Json pass = Json::parse(lines[i]);
        EXPECT_EQ(pass["pass"], i + 1);
        EXPECT_EQ(pass["registers"]["INT_TEMP"]["text"], "25 °C") << lines[i];
    }
    std::ifstream csv(dir / "values.csv", std::ios::binary);
    std::stringstream text;
    text << csv.rdbuf();
    EXPECT_EQ(lines_of(text.str()).size(), 5u) << text.str();  // the header and four rows

    const Json summary = summary_of(r);
    EXPECT_EQ(summary["passes"], 4);
    EXPECT_EQ(summary["reconnects"], 1);
    const double gap = summary["disconnected_s"].get<double>();
    EXPECT_GE(gap, std::chrono::duration<double>(kAway).count());
    EXPECT_LE(gap, std::chrono::duration<double>(whole_run).count());
    EXPECT_NE(r.err.find("⚠️ Порт потерян: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("✅ Соединение восстановлено, опрос продолжается"), std::string::npos) << r.err;
    EXPECT_FALSE(returned->received().empty());
}

TEST_F(WatchReconnect, AnotherDeviceIsNotPolledAndCtrlCEndsTheWait) {
    int sleeps = 0;
    const CliRun r = watch([&] {
        ++sleeps;
        if (sleeps == 1) pull_out();
        if (sleeps == 2) plug_in(0x4242);
        // Ctrl-C once the other device has been tried and the wait goes on.
        return sleeps > 2 && asked_for_barcode_hi();
    });
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(lines_of(r.out).size(), 1u) << r.out;  // the pass before the loss only
    EXPECT_NE(r.err.find("другое устройство (штрих-код "), std::string::npos) << r.err;
    const Json summary = summary_of(r);
    EXPECT_EQ(summary["reconnects"], 0);
    EXPECT_GT(summary["disconnected_s"].get<double>(), 0.0);
    // Only the barcode was asked for: no pass reached the other device.
    for (const auto& frame : returned->received()) {
        EXPECT_TRUE(frame.bytes[1] == fn::kReadInput && frame.bytes[3] <= ireg::BARCODE_HI) << to_hex(frame.bytes);
    }
}

// A gateway that restarts (gone for a while, then listening again at the
// same address) is connected again, tried less often the longer it stays
// away, and the same module checked by its barcode before the passes go on.
TEST_F(WatchReconnect, AGatewayThatRestartsIsConnectedAgain) {
    sim::GatewayOptions options;
    auto gateway = std::make_unique<sim::TcpGateway>(sim->port_path(), LineSettings{}, options);
    const std::string url = gateway->url();
    options.port = gateway->port();
    int sleeps = 0;
    int after = 0;
    bool back = false;
    std::vector<Clock::duration> waits;
    const CliRun r = run({"--port", url, "--timeout", "0.5", "watch", "--interval", "0", "--json", "--reconnect"},
                         [&](cli::Io& io) {
                             io.sleep_until = [&](Clock::time_point until) {
                                 ++sleeps;
                                 if (sleeps == 2) gateway.reset();  // after the second pass
                                 if (sleeps > 2 && !back) {
                                     waits.push_back(until - Clock::now());
                                     if (waits.size() == 3) {
                                         gateway = std::make_unique<sim::TcpGateway>(sim->port_path(),
                                                                                     LineSettings{}, options);
                                         back = true;
                                     }
                                     return false;
                                 }
                                 return back && ++after >= 2;  // two passes after the gap, then Ctrl-C
                             };
                         });
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(lines_of(r.out).size(), 4u) << r.out;
    EXPECT_EQ(summary_of(r)["reconnects"], 1);
    EXPECT_NE(r.err.find("✅ Соединение восстановлено, опрос продолжается"), std::string::npos) << r.err;
    // Backing off: each wait for the gateway longer than the one before.
    ASSERT_EQ(waits.size(), 3u);
    EXPECT_LT(waits[0], waits[1]);
    EXPECT_LT(waits[1], waits[2]);
}

}  // namespace
}  // namespace ttr::testing
