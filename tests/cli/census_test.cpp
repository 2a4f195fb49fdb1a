// census against simulated modules on one bus: it finds exactly the modules
// there, identified as identify gives them, and tells an empty bus.
#include <set>

#include "cli_fixture.h"
#include "tcp_gateway.h"

namespace ttr::testing {
namespace {

class Census : public CliTest {
protected:
    void bus(std::vector<int> addresses, sim::DeviceSettings settings = {}) {
        sim.reset();
        sim::SimulatorOptions options;
        options.settings = settings;
        options.addresses = std::move(addresses);
        sim = std::make_unique<sim::DeviceSimulator>(options);
    }
    // census, stopped (as by Ctrl-C) before address `stop_before` when given.
    // Each address waits `timeout`: more than the default, since the
    // simulator's thread must get the processor in that time on a loaded
    // machine, where a device would answer on its own.
    CliRun census(std::vector<std::string> args, int stop_before = 0, const std::string& timeout = "0.3") {
        args.insert(args.begin(), {"--port", sim->port_path(), "--timeout", timeout, "census"});
        return run(args, [stop_before](cli::Io& io) {
            if (stop_before > 0) io.interrupted = [stop_before, asked = 0]() mutable { return ++asked >= stop_before; };
        });
    }
};

TEST_F(Census, TwoModulesAtOneAddressAreToldAsAPossibleConflict) {
    bus({3, 9, 9});
    // Stopped after address 12, as by Ctrl-C: what it found so far is told.
    const CliRun r = census({}, 13, "0.1");
    EXPECT_EQ(r.code, cli::kExitInterrupted) << r.err;
    EXPECT_NE(r.out.find("⚠️ Адрес 9: ответ искажён при каждом из 3 запросов — возможен конфликт адресов"),
              std::string::npos)
        << r.out;
    const CliRun j = census({"--json"}, 13, "0.1");
    EXPECT_EQ(j.json()["conflicts"], Json::array({9}));
    EXPECT_EQ(j.json()["modules"].size(), 1u);
}

TEST_F(Census, FindsExactlyTheModulesOnTheBusAndAsksEveryAddressOnce) {
    bus({12, 3, 7});
    const CliRun r = census({"--json"}, 0, "0.1");
    ASSERT_EQ(r.code, 0) << r.err;
    const Json j = r.json();
    EXPECT_EQ(j["tries"], 247);
    EXPECT_EQ(j["stopped"], false);
    const struct {
        int address;
        std::uint32_t barcode;
    } expected[] = {{3, 123457}, {7, 123458}, {12, 123456}};  // by address; barcodes in the bus's order
    ASSERT_EQ(j["modules"].size(), 3u) << j.dump();
    for (std::size_t i = 0; i < 3; ++i) {
        const Json& m = j["modules"][i];
        EXPECT_EQ(m["address"], expected[i].address);
        EXPECT_EQ(m["barcode"], expected[i].barcode);
        EXPECT_EQ(m["firmware_time"], 1700000000);
        EXPECT_EQ(m["firmware_date"], "2023-11-14T22:13:20Z");
        EXPECT_EQ(m["port"], sim->port_path());
        EXPECT_EQ(m["stop_bits_code"], 1);
    }
    // Addresses 1-247 each asked once; the modules then asked for their identity.
    std::multiset<int> asked;
    for (const auto& f : sim->received()) {
        if (f.bytes.size() > 3 && f.bytes[1] == fn::kReadHolding && f.bytes[3] == hreg::MB_ADDR) asked.insert(f.bytes[0]);
    }
    EXPECT_EQ(asked.size(), 247u);
    EXPECT_EQ(*asked.begin(), 1);
    EXPECT_EQ(*asked.rbegin(), 247);
    for (int a = 1; a <= 247; ++a) EXPECT_EQ(asked.count(a), 1u) << a;
}

// Nothing at the line given (the module keeps 19200 baud): exit 3, and a
// message that says where it looked.
TEST_F(Census, AnEmptyBusIsNoReply) {
    bus({5}, {5, 19200, Parity::None, StopBits::One});
    const CliRun r = census({}, 0, "0.02");
    EXPECT_EQ(r.code, 3) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("модули не найдены: не ответил ни один адрес 1-247"), std::string::npos) << r.err;
}

// A line per module as it is found; Ctrl-C ends the census with what it
// found, and says it did not ask every address: exit 130, "ok" false.
TEST_F(Census, StoppedItListsWhatItFound) {
    bus({2, 4});
    const CliRun r = census({}, 6);
    EXPECT_EQ(r.code, 130) << r.err;
    EXPECT_NE(r.err.find("❌ Ошибка: перепись прервана: опрошены только адреса 1-5 из 1-247"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Адрес 2: штрих-код 123456, время сборки ПО 1700000000 (2023-11-14T22:13:20Z)\n"
                         "Адрес 4: штрих-код 123457, время сборки ПО 1700000000 (2023-11-14T22:13:20Z)\n"
                         "Найдено модулей: 2 (адреса 1-5, "),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("перепись остановлена"), std::string::npos) << r.out;

    const CliRun j = census({"--json"}, 6);
    EXPECT_EQ(j.code, 130);
    EXPECT_EQ(j.json()["ok"], false);
    EXPECT_EQ(j.json()["stopped"], true);
    EXPECT_EQ(j.json()["modules"].size(), 2u);
    bus({200});
    const CliRun none = census({}, 3);
    EXPECT_EQ(none.code, 130);
    EXPECT_NE(none.err.find("перепись прервана: опрошены только адреса 1-2 из 1-247, модули не найдены"),
              std::string::npos)
        << none.err;
}

// A module that answers after its wait sends its reply into the next
// address's: that address is asked once more, and its module found.
TEST_F(Census, ALateAnswerDoesNotHideTheNextModule) {
    bus({3, 4});
    sim->add_fault({sim::fault::Late{std::chrono::milliseconds(400)}, fn::kReadHolding, hreg::MB_ADDR, 0, 1, 3});
    const CliRun r = census({"--json"}, 6);
    ASSERT_EQ(r.code, 130) << r.err;
    const Json j = r.json();
    ASSERT_EQ(j["modules"].size(), 1u) << j.dump();
    EXPECT_EQ(j["modules"][0]["address"], 4);
    EXPECT_EQ(j["modules"][0]["barcode"], 123457);
}

TEST_F(Census, APortThatCannotBeOpenedIsAPortError) {
    const CliRun r = run({"--port", "/dev/ttr-no-such-port", "census", "--json"});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.json()["exit_code"], 4);
}

// Through a Modbus TCP gateway, with the census's own wait: the gateway
// answers each silent address with 0x0B after its time-out, which is no
// module, and the modules behind it are found.
TEST_F(Census, FindsTheModulesBehindAModbusTcpGateway) {
    bus({12, 3});
    sim::GatewayOptions options;
    options.reply_timeout = std::chrono::milliseconds(20);
    sim::TcpGateway gateway(sim->port_path(), LineSettings{}, options);
    const CliRun r = run({"--port", gateway.url(), "census", "--json"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const Json j = r.json();
    EXPECT_EQ(j["tries"], 247);
    ASSERT_EQ(j["modules"].size(), 2u) << j.dump();
    EXPECT_EQ(j["modules"][0]["address"], 3);
    EXPECT_EQ(j["modules"][1]["address"], 12);
}

// A gateway whose time-out for a silent unit is longer than the census's
// wait answers each address late, during a later one: a module's answer
// names its transaction and is the find of the address it answers, and the
// gateway's queue is kept short, for a gateway that answers silence with
// 0x0B and one that never answers it.
TEST_F(Census, ALateAnswerThroughAModbusTcpGatewayIsItsAddresssFind) {
    for (const bool answers_silence : {true, false}) {
        bus({2, 4});
        sim::GatewayOptions options;
        options.reply_timeout = std::chrono::milliseconds(200);
        options.answer_silence = answers_silence;
        sim::TcpGateway gateway(sim->port_path(), LineSettings{}, options);
        const CliRun r = run({"--port", gateway.url(), "--timeout", "0.05", "census", "--json"},
                             [](cli::Io& io) { io.interrupted = [asked = 0]() mutable { return ++asked >= 10; }; });
        const Json j = r.json();
        ASSERT_EQ(j["modules"].size(), 2u) << answers_silence << "\n" << r.out << r.err;
        EXPECT_EQ(j["modules"][0]["address"], 2) << answers_silence;
        EXPECT_EQ(j["modules"][1]["address"], 4) << answers_silence;
        if (!answers_silence) continue;  // what such a gateway still holds delays the identification
        EXPECT_EQ(j["modules"][0]["barcode"], 123456);
        EXPECT_EQ(j["modules"][1]["barcode"], 123457);
    }
}

}  // namespace
}  // namespace ttr::testing
