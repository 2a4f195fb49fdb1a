// line-settings from the command line: there and back by the printed command,
// a device lost after the change, values refused before any write.
#include <filesystem>
#include <sstream>

#include "cli_fixture.h"
#include "wait_for.h"
#include "modbus/registers.h"

namespace ttr::testing {
namespace {

namespace fault = sim::fault;

using LineSettingsCommand = CliTest;

std::vector<std::string> words_of(const std::string& command) {
    std::istringstream in(command);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

TEST_F(LineSettingsCommand, ToANewAddressAndRateAndBackByTheRestoreCommand) {
    const CliRun there = at_sim({"line-settings", "--new-address", "5", "--new-baud", "19200", "--json"});
    ASSERT_EQ(there.code, 0) << there.out << there.err;
    const Json j = there.json();
    EXPECT_EQ(j["before"]["address"], 1);
    EXPECT_EQ(j["after"]["address"], 5);
    EXPECT_EQ(j["after"]["baud"], 19200);
    EXPECT_EQ(j["barcode_before"], 123456);
    EXPECT_EQ(j["barcode_after"], 123456);
    ASSERT_EQ(j["writes"].size(), 2u);
    EXPECT_EQ(j["writes"][0]["name"], "MB_ADDR");
    EXPECT_EQ(j["writes"][1]["sent"].get<std::string>().substr(0, 12), "0506000100C0");  // to the new address
    EXPECT_EQ(sim->settings().address, 5);
    EXPECT_EQ(sim->settings().baudrate, 19200);

    const std::string restore = j["restore_command"];
    EXPECT_EQ(restore, "ttr-cli --port " + sim->port_path() +
                           " --address 5 --baud 19200 --parity none --stop 1 line-settings --new-address 1 --new-baud 9600");
    auto args = words_of(restore);
    args.erase(args.begin());  // "ttr-cli"
    const CliRun back = run(args);
    ASSERT_EQ(back.code, 0) << back.err;
    EXPECT_EQ(sim->settings().address, 1);
    EXPECT_EQ(sim->settings().baudrate, 9600);
    EXPECT_NE(back.out.find("✅ Устройство отвечает с новыми настройками"), std::string::npos) << back.out;
}

TEST_F(LineSettingsCommand, ADeviceLostAfterTheChangeIsNoSuccess) {
    sim->add_fault({fault::Silence{}, 4, ireg::BARCODE_LO, 1, -1});
    const CliRun r = at_sim({"line-settings", "--new-stop", "2"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out.find("✅"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("не отвечает с новыми настройками"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("со старыми настройками тоже не отвечает"), std::string::npos) << r.err;
}

// A driver that refuses the new speed, or an adapter pulled as the device
// moves: the port is lost after the device confirmed its writes, so where it
// went and the way back are still told, in words and in JSON.
TEST_F(LineSettingsCommand, APortLostAfterAConfirmedWriteStillTellsWhereTheDeviceWent) {
    const std::string port =
        (std::filesystem::temp_directory_path() / ("ttr-line-port-" + std::to_string(::getpid()))).string();
    const std::string moved_to = "--port " + port + " --address 5 --baud 19200 --parity none --stop 1";
    const std::string restore = "ttr-cli " + moved_to + " line-settings --new-address 1 --new-baud 9600";
    for (const bool json : {true, false}) {
        // The port's name goes away as the new speed is written: opening it
        // again at that speed fails.
        sim::SimulatorOptions options;
        options.on_frame = [port](const sim::Frame& f) {
            if (f.direction == sim::Direction::Received && f.bytes.size() > 3 && f.bytes[1] == 6 &&
                f.bytes[3] == hreg::UART_BAUD) {
                std::filesystem::remove(port);
            }
        };
        sim = std::make_unique<sim::DeviceSimulator>(options);
        std::filesystem::remove(port);
        std::filesystem::create_symlink(sim->port_path(), port);
        std::vector<std::string> args = {"--port", port, "--timeout", "0.2", "line-settings", "--new-address", "5",
                                         "--new-baud", "19200"};
        if (json) args.push_back("--json");
        const CliRun r = run(args);
        EXPECT_EQ(r.code, 4) << r.out << r.err;
        // The device takes the new speed once its confirmation has left.
        EXPECT_TRUE(wait_for([&] { return sim->settings().baudrate == 19200; }, std::chrono::seconds(10)));
        if (json) {
            const Json j = r.json();
            EXPECT_EQ(j["ok"], false);
            EXPECT_EQ(j["before"]["address"], 1);
            EXPECT_EQ(j["before"]["baud"], 9600);
            EXPECT_EQ(j["after"]["address"], 5);
            EXPECT_EQ(j["after"]["baud"], 19200);
            ASSERT_EQ(j["writes"].size(), 2u);
            EXPECT_EQ(j["writes"][0]["confirmed"], true);
            EXPECT_EQ(j["writes"][1]["confirmed"], true);
            EXPECT_EQ(j["restore_command"], restore);
            EXPECT_EQ(j["error"].get<std::string>().rfind("порт потерян после записи", 0), 0u) << j["error"];
        } else {
            EXPECT_NE(r.out.find("📝 UART_BAUD = 192: "), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("Было: ttr-cli --port " + port + " --address 1 --baud 9600"), std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find("Теперь: ttr-cli " + moved_to), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("Вернуть прежние настройки: " + restore), std::string::npos) << r.out;
            EXPECT_NE(r.err.find("❌ Ошибка: порт потерян после записи"), std::string::npos) << r.err;
        }
    }
    std::filesystem::remove(port);
}

TEST_F(LineSettingsCommand, ValuesOutsideTheListsAreRefusedBeforeAnyWrite) {
    const std::vector<std::vector<std::string>> cases = {
        {"line-settings"},
        {"line-settings", "--new-address", "0"},
        {"line-settings", "--new-address", "300"},
        {"line-settings", "--new-address", "248"},
        {"line-settings", "--new-address", "255"},
        {"line-settings", "--new-address", "5", "--new-baud", "4800"},
        {"line-settings", "--new-parity", "mark"},
        {"line-settings", "--new-stop", "1.5"},
    };
    for (const auto& args : cases) {
        const CliRun r = at_sim(args);
        EXPECT_EQ(r.code, 2) << ::testing::PrintToString(args);
    }
    EXPECT_TRUE(sim->received().empty());
}

TEST_F(LineSettingsCommand, ANewAddressAnotherModuleAnswersIsRefusedBeforeAnyWrite) {
    sim::SimulatorOptions options;
    options.addresses = {1, 7};
    sim = std::make_unique<sim::DeviceSimulator>(options);
    const CliRun r = at_sim({"line-settings", "--new-address", "7", "--json"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("адрес 7 занят"), std::string::npos) << r.out;
    EXPECT_EQ(r.json()["new_address_taken"], true);
    EXPECT_EQ(received_with_function(6), 0u);
    EXPECT_EQ(sim->settings(0).address, 1);
}

}  // namespace
}  // namespace ttr::testing
