// search against the simulator at settings other than the factory ones. The
// wait of each try follows the simulator (it returns once the request was
// taken and any answer is in), so a sweep goes at the simulator's pace.
#include <thread>

#include "cli_fixture.h"
#include "tcp_gateway.h"

namespace ttr::testing {
namespace {

using namespace std::chrono_literals;

// Try n belongs to the simulator's n-th received frame: the search writes
// exactly one per try.
device::ReplyWaiter follow(sim::DeviceSimulator& sim) {
    auto count = std::make_shared<std::size_t>(0);
    return [&sim, count](Transport& port, const Bytes& request, double) -> Bytes {
        const std::size_t n = ++*count;
        if (!sim.wait_for(sim::Direction::Received, n, 5s)) return {};
        if (sim.received().at(n - 1).handling != sim::Handling::Answered) return {};
        return device::wait_for_frame_end(port, request, 5.0);
    };
}

class Search : public CliTest {
protected:
    void start(const sim::DeviceSettings& settings) {
        sim.reset();
        sim::SimulatorOptions options;
        options.settings = settings;
        sim = std::make_unique<sim::DeviceSimulator>(options);
    }
    CliRun search(std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", sim->port_path(), "search"});
        return run(args, [this](cli::Io& io) { io.search_wait = follow(*sim); });
    }
};

TEST_F(Search, FindsTheDeviceInTheWindowsOrder) {
    start({7, 9600, Parity::None, StopBits::Two});
    const CliRun r = search({"--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Json j = r.json();
    // One stop bit: three parities of 255 addresses; then two stop bits, no
    // parity, address 7.
    EXPECT_EQ(j["tries"], 3 * 255 + 7);
    EXPECT_EQ(j["found"]["address"], 7);
    EXPECT_EQ(j["found"]["baud"], 9600);
    EXPECT_EQ(j["found"]["stop_bits_code"], 2);
    EXPECT_EQ(j["found"]["barcode"], 123456);
    EXPECT_EQ(j["options"], "--port " + sim->port_path() + " --address 7 --baud 9600 --parity none --stop 2");
    // Not a terminal: a plain line per combination opened.
    EXPECT_NE(r.err.find("Сканирование... 0.0%: 9600 бод, 1 стоп-бит, Нет, адреса 1-255"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Сканирование... 10.0%: 9600 бод, 2 стоп-бита, Нет, адреса 1-255"), std::string::npos)
        << r.err;
}

TEST_F(Search, FastTriesTheLikeliestFirst) {
    start({3, 38400, Parity::None, StopBits::One});
    const CliRun r = search({"--fast"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("(попыток: 23)"), std::string::npos) << r.out;  // 9600 and 19200 at 1-10, then 3
    EXPECT_NE(r.out.find("Параметры для ttr-cli: --port " + sim->port_path() +
                         " --address 3 --baud 38400 --parity none --stop 1"),
              std::string::npos)
        << r.out;

    // Beyond the first ten addresses: every combination's 1-10 come first,
    // then 11-255 of 9600 8N1, then 19200 8N1's 11..42.
    start({42, 19200, Parity::None, StopBits::One});
    const CliRun far = search({"--fast", "--json"});
    ASSERT_EQ(far.code, 0) << far.err;
    EXPECT_EQ(far.json()["tries"], 30 * 10 + 245 + 32);
    EXPECT_EQ(far.json()["found"]["address"], 42);
}

TEST_F(Search, ARateNoSweepTriesFindsNothing) {
    start({1, 1200, Parity::None, StopBits::One});
    // Every try is silence: the wait returns at once, no simulator to follow.
    const CliRun r = run({"--port", sim->port_path(), "search", "--json"},
                         [](cli::Io& io) { io.search_wait = [](Transport&, const Bytes&, double) { return Bytes{}; }; });
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.json()["tries"], device::kSearchTries);
    EXPECT_EQ(r.json()["found"], nullptr);
    EXPECT_NE(r.json()["error"].get<std::string>().find("Устройства не найдены"), std::string::npos);
}

TEST_F(Search, StopsWhenInterrupted) {
    int asked = 0;
    const CliRun r = run({"--port", sim->port_path(), "search"}, [&](cli::Io& io) {
        io.search_wait = [](Transport&, const Bytes&, double) { return Bytes{}; };
        io.interrupted = [&asked] { return ++asked > 5; };
    });
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("поиск остановлен"), std::string::npos) << r.err;
}

TEST_F(Search, APortThatCannotBeOpenedIsAPortError) {
    const CliRun r = run({"--port", "/dev/ttr-no-such-port", "search", "--fast"});
    EXPECT_EQ(r.code, 4);
    EXPECT_NE(r.err.find("нет такого порта"), std::string::npos) << r.err;
}

// On a terminal the progress line is redrawn in place, never wider than the
// terminal (a wider one wraps, and every redraw adds a line).
TEST_F(Search, TheProgressLineFitsTheTerminal) {
    start({12, 9600, Parity::None, StopBits::One});
    for (const int columns : {80, 40}) {
        const CliRun r = run({"--port", sim->port_path(), "search"}, [&](cli::Io& io) {
            io.search_wait = follow(*sim);
            io.err_is_terminal = true;
            io.err_columns = [columns] { return columns; };
        });
        ASSERT_EQ(r.code, 0) << r.err;
        sim->clear_frames();
        std::size_t lines = 0;
        std::size_t at = 0;
        while ((at = r.err.find('\r', at)) != std::string::npos) {
            const std::size_t end = r.err.find_first_of("\r\n", at + 1);
            const std::string line = r.err.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            const auto characters = std::count_if(line.begin(), line.end(), [](char c) {
                return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            });
            EXPECT_EQ(characters, columns - 1) << line;
            ++lines;
            at = end == std::string::npos ? r.err.size() : end;
        }
        EXPECT_GT(lines, 0u) << r.err;
    }
}

// A gateway is searched at its addresses only, at the line settings as they
// stand, each try in the gateway's own framing: through the simulator's
// Modbus TCP gateway (which answers 0x0B for a silent address) and through
// a transparent serial server.
TEST_F(Search, AGatewayIsSearchedAtItsAddressesOnly) {
    struct Case {
        PortKind kind;
        int address;
    };
    for (const Case c : {Case{PortKind::ModbusTcp, 20}, Case{PortKind::RtuOverTcp, 3}}) {
        const sim::DeviceSettings settings{c.address, 19200, Parity::Even, StopBits::Two};
        start(settings);
        sim::GatewayOptions options;
        options.kind = c.kind;
        options.reply_timeout = std::chrono::milliseconds(50);
        const LineSettings line{settings.baudrate, settings.parity, settings.stop_bits, 1.0};
        sim::TcpGateway gateway(sim->port_path(), line, options);
        const CliRun r = run({"--port", gateway.url(), "--timeout", "1", "search", "--json"});
        ASSERT_EQ(r.code, 0) << gateway.url() << "\n" << r.out << r.err;
        const Json j = r.json();
        EXPECT_EQ(j["tries"], c.address) << gateway.url();
        EXPECT_EQ(j["found"]["address"], c.address);
        EXPECT_EQ(j["found"]["barcode"], 123456);
        // The addresses before it, at the module's own line: each reached it
        // and was another module's; nothing came at another speed.
        std::size_t other_address = 0;
        for (const auto& f : sim->received()) {
            EXPECT_NE(f.handling, sim::Handling::WrongLine) << gateway.url();
            other_address += f.handling == sim::Handling::OtherAddress;
        }
        EXPECT_EQ(other_address, static_cast<std::size_t>(c.address) - 1u) << gateway.url();
    }
}

// A Modbus TCP gateway whose own time-out for a silent unit is longer than
// the search's wait answers each try late, during a later one; the module's
// answer names its transaction and is the find of the try it answers, both
// for a gateway that answers silence with 0x0B and one that never answers it.
TEST_F(Search, ALateAnswerThroughAModbusTcpGatewayIsItsTrysFind) {
    for (const bool answers_silence : {true, false}) {
        const int address = 5;
        const sim::DeviceSettings settings{address, 9600, Parity::None, StopBits::One};
        start(settings);
        sim::GatewayOptions options;
        options.reply_timeout = std::chrono::milliseconds(300);
        options.answer_silence = answers_silence;
        sim::TcpGateway gateway(sim->port_path(), LineSettings{}, options);
        const CliRun r = run({"--port", gateway.url(), "--timeout", "0.05", "search", "--json"});
        const Json j = r.json();
        EXPECT_EQ(j["found"]["address"], address) << answers_silence << "\n" << r.out << r.err;
        EXPECT_GT(j["tries"], address) << answers_silence;
        // The tries still queued in a gateway that never answers silence
        // cannot be waited for, and the identification, at the search's
        // short wait, may come behind them.
        if (!answers_silence) continue;
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(j["found"]["barcode"], 123456);
    }
}

}  // namespace
}  // namespace ttr::testing
