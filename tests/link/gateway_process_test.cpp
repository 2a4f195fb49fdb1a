// Gateway ports end to end, as processes: ttr-sim serving Modbus TCP read by
// mbpoll and by ttr-cli (with its exit codes), and the RTU-over-TCP path
// through socat bridging a loopback port to the simulator's pseudo-terminal.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/child_process.h"
#include "device_simulator.h"
#include "modbus/registers.h"
#include "support/loopback.h"

namespace ttr {
namespace {

using namespace std::chrono_literals;
using testing::Child;

// A ceiling, not a delay: the polling loops below leave as soon as their condition holds, so only
// a failing run spends all of it.
constexpr auto kBound = 20s;

// ttr-sim listening on a free loopback port; url() is its first line.
class SimProcess {
public:
    // Blocks until the child has printed a whole line. Waiting for the newline keeps a
    // half-written URL from being taken. On time-out the failure is non-fatal, since a constructor
    // cannot use gtest's fatal assertions, so the test body still runs, with an empty url_.
    explicit SimProcess(const std::vector<std::string>& args) : child_(args, TTR_SIM_PATH) {
        const auto end = std::chrono::steady_clock::now() + kBound;
        while (std::chrono::steady_clock::now() < end) {
            const std::string out = child_.out();
            if (const auto newline = out.find('\n'); newline != std::string::npos) {
                url_ = out.substr(0, newline);
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "ttr-sim printed no URL: " << child_.err();
    }
    const std::string& url() const { return url_; }
    std::string port() const { return url_.substr(url_.rfind(':') + 1); }

private:
    Child child_;
    std::string url_;
};

struct CliResult {
    int code;
    std::string out, err;
};

// Waits first and collects the output after; the braced return keeps that order, as code is
// already set.
CliResult cli(const std::vector<std::string>& args) {
    Child c(args);
    const int code = c.wait(kBound);
    return {code, c.out(), c.err()};
}

TEST(GatewayProcess, MbpollReadsTheSimulatorsModbusTcpServer) {
    SimProcess sim({"--listen", "tcp://127.0.0.1:0", "--no-transfer-time"});
    // mbpoll counts references from 1: INT_TEMP, input register 8, is 9.
    Child mbpoll({"-m", "tcp", "-a", "1", "-t", "3", "-r", "9", "-c", "1", "-1", "-p", sim.port(), "127.0.0.1"},
                 "mbpoll");
    ASSERT_EQ(mbpoll.wait(kBound), 0) << mbpoll.out() << mbpoll.err();
    EXPECT_NE(mbpoll.out().find("[9]: \t25"), std::string::npos) << mbpoll.out();
}

TEST(GatewayProcess, CliExitCodesThroughAModbusTcpGateway) {
    // The code is decimal, 10 being 0x0A, and reg=9 confines the fault to INT_TEMP_OFF, so the
    // reads of INT_TEMP at register 8 still succeed.
    SimProcess sim({"--listen", "tcp://127.0.0.1:0", "--no-transfer-time", "--fault", "exception:10,reg=9"});
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        const char* in_err;
    };
    // In the first row's request, 0001 is the transaction, 0000 the protocol and 0006 the length:
    // unit 01, function 04, register 0008, count 0001. The reply's length is 5, and its data 0019
    // is 25.
    const Case cases[] = {
        {"a read, its frames as on the wire", {"--port", sim.url(), "--verbose", "read", "INT_TEMP"}, 0,
         "📤 Отправлена команда: 000100000006010400080001\n📥 Получен ответ от slave: 0001000000050104020019"},
        {"a pause between requests", {"--port", sim.url(), "--gap-ms", "30", "read", "INT_TEMP", "VCC_MV"}, 0, ""},
        {"nothing at the address: 0x0B", {"--port", sim.url(), "--address", "5", "read", "INT_TEMP"}, 3, ""},
        {"path unavailable: 0x0A", {"--port", sim.url(), "read", "INT_TEMP_OFF"}, 3, ""},
        {"line options said not to apply", {"--port", sim.url(), "--baud", "19200", "read", "INT_TEMP"}, 0,
         "--baud: не действует для шлюза"},
        {"a malformed gateway name", {"--port", "rtuovertcp://127.0.0.1", "read"}, 2, "нужно rtuovertcp://"},
        {"a bad pause", {"--port", sim.url(), "--gap-ms", "-1", "read"}, 2, "--gap-ms"},
    };
    for (const Case& c : cases) {
        const CliResult r = cli(c.args);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.out << r.err;
        // An empty in_err is found at position 0 of whatever was printed, so those rows check the
        // exit code alone.
        EXPECT_NE(r.err.find(c.in_err), std::string::npos) << c.what << "\n" << r.err;
    }
}

TEST(GatewayProcess, CliSaysWhyTheGatewayCannotBeReached) {
    // A gateway that was there and is gone: its port refuses.
    std::string url;
    {
        SimProcess sim({"--listen", "tcp://127.0.0.1:0"});
        // Copied out because sim ends with this scope, before the command line runs.
        url = sim.url();
    }
    const CliResult r = cli({"--port", url, "identify"});
    // A link that cannot be opened has its own code, apart from 3 for a gateway exception and 2
    // for bad arguments.
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_NE(r.err.find("соединение отклонено"), std::string::npos) << r.err;
}

TEST(GatewayProcess, CliReadsThroughTheSimulatorsTransparentServer) {
    SimProcess sim({"--listen", "rtuovertcp://127.0.0.1:0", "--no-transfer-time"});
    const CliResult r = cli({"--port", sim.url(), "--verbose", "read", "INT_TEMP"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The same request with no MBAP header: it starts at the unit and ends with the CRC, B008.
    EXPECT_NE(r.err.find("📤 Отправлена команда: 010400080001B008"), std::string::npos) << r.err;
}

TEST(GatewayProcess, RtuOverTcpThroughSocatToThePseudoTerminal) {
    // Declared before socat so that it is destroyed after it, and the pseudo-terminal outlives the
    // bridge.
    sim::DeviceSimulator device;
    const int port = testing::free_loopback_port();
    // Without the fork option socat takes a single connection, so a readiness check that connected
    // would use up the one meant for ttr-cli. rawer keeps the terminal layer from altering binary
    // bytes.
    Child socat({"-d", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                 "FILE:" + device.port_path() + ",rawer,b9600"},
                "socat");
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (!testing::listening(port) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(testing::listening(port)) << socat.err();
    const CliResult r = cli({"--port", "rtuovertcp://127.0.0.1:" + std::to_string(port), "--json", "read", "INT_TEMP"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\"sent\": \"010400080001B008\""), std::string::npos) << r.out;
    // Fatal, because front() on an empty list is undefined.
    ASSERT_FALSE(device.received().empty());
    // The JSON shows what the client says it sent; this shows that the same frame, CRC included,
    // came out at the serial end.
    EXPECT_EQ(device.received().front().bytes, create_modbus_command(1, fn::kReadInput, ireg::INT_TEMP, 1));
}

}  // namespace
}  // namespace ttr
