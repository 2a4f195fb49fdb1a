// The main path of identify, read, get, set, channel and ports, in words and
// in JSON.
#include "cli_fixture.h"
#include "modbus/registers.h"

namespace ttr::testing {
namespace {

namespace fault = sim::fault;

using Commands = CliTest;

// Runs identify twice against the default simulator, once in words and once with --json, and
// expects the same device data both ways. JSON carries codes beside the words, for example
// parity_code 0 with parity "Нет", and firmware_time both as the raw 1700000000 and as the UTC
// date 2023-11-14T22:13:20Z.
TEST_F(Commands, IdentifyInWordsAndJson) {
    const CliRun words = at_sim({"identify"});
    ASSERT_EQ(words.code, 0) << words.err;
    // Each line is only searched for, so its place in the output is not checked here; the dashes
    // test further down compares the whole text and does fix the order.
    for (const char* line : {"Адрес: 1", "Четность: Нет", "Стоп-биты: 1 стоп-бит", "Штрих-код: 123456",
                             "Время сборки ПО: 1700000000 (2023-11-14T22:13:20Z)", "Макс. задержка: 5 мс"}) {
        EXPECT_NE(words.out.find(line), std::string::npos) << line << "\n" << words.out;
    }

    const CliRun json = at_sim({"identify", "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    const Json j = json.json();
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["exit_code"], 0);
    EXPECT_EQ(j["port"], sim->port_path());
    EXPECT_EQ(j["address"], 1);
    EXPECT_EQ(j["baud"], 9600);
    EXPECT_EQ(j["parity_code"], 0);
    EXPECT_EQ(j["parity"], "Нет");
    EXPECT_EQ(j["stop_bits_code"], 1);
    EXPECT_EQ(j["barcode"], 123456);
    EXPECT_EQ(j["firmware_time"], 1700000000);
    EXPECT_EQ(j["firmware_date"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(j["max_response_delay_ms"], 5);
}

// The device answers, but refuses the read of BARCODE_LO with exception 2. That ends in exit 1 and
// not 3, which is kept for a device that gives no usable reply, and the JSON still comes out, with
// a null barcode and an error naming it.
TEST_F(Commands, IdentifyRefusesADeviceWithoutBarcode) {
    sim->add_fault({fault::Exception{2}, 4, ireg::BARCODE_LO, 0, -1});
    const CliRun r = at_sim({"identify", "--json"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.json()["barcode"], nullptr);
    EXPECT_NE(r.json()["error"].get<std::string>().find("штрих-код"), std::string::npos);
}

// Only what was learnt, "--" for the rest, as the window's blank device line.
TEST_F(Commands, IdentifyShowsWhatWasLearntAndDashesForTheRest) {
    // A rule with only a fault in it names no function or register, so the first case silences
    // every request. The second silences only function 3 on UART_STOP_BITS: one unanswered
    // register must blank its own line and leave the other six filled.
    const struct {
        const char* what;
        std::vector<sim::FaultRule> faults;
        std::vector<std::string> lines;
    } cases[] = {
        {"nothing answers",
         {{fault::Silence{}}},
         {"Адрес: --", "Скорость: --", "Четность: --", "Стоп-биты: --", "Штрих-код: --", "Время сборки ПО: --",
          "Макс. задержка: --"}},
        {"stop bits unread",
         {{fault::Silence{}, 3, hreg::UART_STOP_BITS, 0, -1}},
         {"Адрес: 1", "Скорость: 9600", "Четность: Нет", "Стоп-биты: --", "Штрих-код: 123456",
          "Время сборки ПО: 1700000000 (2023-11-14T22:13:20Z)", "Макс. задержка: 5 мс"}},
    };
    for (const auto& c : cases) {
        // A new simulator for each case keeps the fault rules of one case out of the next. at_sim
        // asks for port_path() on each call, so it follows the replacement.
        sim = std::make_unique<sim::DeviceSimulator>();
        for (const auto& rule : c.faults) sim->add_fault(rule);
        const CliRun r = at_sim({"identify"});
        std::string expected;
        for (const auto& line : c.lines) expected += line + "\n";
        // Equality, not a search: the order of the seven lines, their wording and the newline
        // after each are all fixed here.
        EXPECT_EQ(r.out, expected) << c.what;
        EXPECT_EQ(r.out.find("Неизвестно"), std::string::npos) << c.what;
    }
}

TEST_F(Commands, ReadsTheThirteenOrTheNamedRegisters) {
    // 0xFFF6 is 65526 unsigned, and 65526 - 65536 = -10 as a signed 16-bit number. The checks on
    // regs[6] below expect both: "raw" keeps the 65526 and "value" holds the -10.
    sim->set_input(ireg::INT_TEMP_ON, 0xFFF6);
    const CliRun all = at_sim({"read", "--json"});
    ASSERT_EQ(all.code, 0) << all.err;
    const Json regs = all.json()["registers"];
    ASSERT_EQ(regs.size(), 13u);
    EXPECT_EQ(regs[0]["name"], "INT_TEMP");
    EXPECT_EQ(regs[0]["text"], "25 °C");
    // The text is in volts with one decimal while raw stays in the register's own unit: 12000 is
    // shown as 12.0 В.
    EXPECT_EQ(regs[1]["text"], "12.0 В");
    EXPECT_EQ(regs[1]["raw"], 12000);
    EXPECT_EQ(regs[6]["name"], "INT_TEMP_ON");
    EXPECT_EQ(regs[6]["raw"], 65526);
    EXPECT_EQ(regs[6]["value"], -10);
    // The request byte by byte: address 01, function 04 (read input registers), register 000A,
    // count 0001, then the CRC 11C8 with its low byte first.
    EXPECT_EQ(regs[6]["exchange"]["sent"], "0104000A000111C8");
    EXPECT_EQ(regs[6]["exchange"]["check"], "value");
    EXPECT_EQ(regs[12]["name"], "CMD");
    EXPECT_EQ(regs[12]["table"], "holding");

    // Forgets the frames of the full read above, so that the count at the end covers the named
    // read alone: two names, two requests.
    sim->clear_frames();
    const CliRun named = at_sim({"read", "vcc_mv", "SYS_STATUS"});
    ASSERT_EQ(named.code, 0) << named.err;
    // The name was typed as vcc_mv and is printed as VCC_MV: names are matched without regard to
    // case and shown in the register's own spelling.
    EXPECT_NE(named.out.find("VCC_MV             12.0 В  (12000, 0x2EE0)"), std::string::npos) << named.out;
    // 16 is 0x0010, where bit 4 is the only one set, hence bit[04].
    EXPECT_NE(named.out.find("SYS_STATUS         0+bit[04]  (16, 0x0010)"), std::string::npos) << named.out;
    EXPECT_EQ(sim->received().size(), 2u);
}

TEST_F(Commands, GetReadsOnlyTheFourParameters) {
    const CliRun get = at_sim({"get", "nhwd_timeout_s"});
    ASSERT_EQ(get.code, 0) << get.err;
    EXPECT_EQ(get.out, "NHWD_TIMEOUT_S: 30\n");
    // INT_TEMP is a register that read accepts, but get refuses it as a usage error. The count of
    // one below is the request of the first get, so the refusal sent nothing.
    EXPECT_EQ(at_sim({"get", "INT_TEMP"}).code, 2);
    EXPECT_EQ(sim->received().size(), 1u);
}

// A write is trusted only after two checks: the device's echo of the request, then a separate read
// of the same register. The second half of the test shows why the echo is not enough.
TEST_F(Commands, SetWritesChecksTheEchoAndReadsBack) {
    const CliRun set = at_sim({"set", "DO_MODE", "3", "--json"});
    ASSERT_EQ(set.code, 0) << set.err;
    const Json j = set.json();
    // The first 12 hex digits are the frame without its CRC: address 01, function 06 (write single
    // register), register 0006, value 0003.
    EXPECT_EQ(j["write"]["sent"].get<std::string>().substr(0, 12), "010600060003");
    EXPECT_EQ(j["write"]["check"], "write_echo");
    EXPECT_EQ(j["read_back"]["check"], "value");
    EXPECT_EQ(j["kept_value"], 3);
    EXPECT_EQ(j["verified"], true);
    EXPECT_EQ(sim->holding(hreg::DO_MODE), 3);

    // The rule matches function 3 only, so the write of 9 and its echo go through and just the
    // next read of CMD is falsified to 0. The read-back is then what turns the run into exit 1.
    sim->add_fault({fault::Value{0}, 3, hreg::CMD, 0, 1});
    const CliRun lost = at_sim({"set", "CMD", "9"});
    EXPECT_EQ(lost.code, 1);
    EXPECT_NE(lost.err.find("не сохранило значение: прочитано 0"), std::string::npos) << lost.err;
}

TEST_F(Commands, SetRefusesValuesOutsideTheRangeBeforeWriting) {
    // Two kinds of refusal with different reasons: -1 and 65536 are whole numbers just past either
    // end of an unsigned 16-bit register, while the other three, the empty string among them, are
    // not whole numbers at all.
    const std::pair<const char*, const char*> refused[] = {
        {"-1", "значение \"-1\" вне диапазона, допустимо 0–65535; ничего не записано"},
        {"65536", "значение \"65536\" вне диапазона, допустимо 0–65535; ничего не записано"},
        {"abc", "значение \"abc\" не целое число; ничего не записано"},
        {"1.5", "значение \"1.5\" не целое число; ничего не записано"},
        {"", "значение \"\" не целое число; ничего не записано"},
    };
    for (const auto& [value, reason] : refused) {
        const CliRun r = at_sim({"set", "CMD", value});
        EXPECT_EQ(r.code, 2) << value;
        EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    }
    EXPECT_EQ(at_sim({"set", "INPUT", "1"}).code, 2);  // not a parameter
    // Has to come before the accepted write below, which does send frames. That last line shows
    // 65535 itself is still inside the range.
    EXPECT_TRUE(sim->received().empty());
    EXPECT_EQ(at_sim({"set", "CMD", "65535"}).code, 0);
}

// The steps build on each other: status reads the state that "on" left in the simulator, and "off"
// then brings INPUT from 1 back to 0. An unknown action is a usage error.
TEST_F(Commands, ChannelOnOffAndStatus) {
    const CliRun on = at_sim({"channel", "on", "--json"});
    ASSERT_EQ(on.code, 0) << on.err;
    EXPECT_EQ(on.json()["open"], true);
    EXPECT_EQ(sim->holding(hreg::INPUT), 1);
    const CliRun status = at_sim({"channel", "status"});
    EXPECT_EQ(status.out, "Силовой канал: ОТКРЫТ\n");
    const CliRun off = at_sim({"channel", "off"});
    EXPECT_EQ(off.code, 0);
    EXPECT_EQ(off.out, "Силовой канал: ЗАКРЫТ\n");
    EXPECT_EQ(sim->holding(hreg::INPUT), 0);
    EXPECT_EQ(at_sim({"channel", "toggle"}).code, 2);
}

// Runs without --port. Which ports exist depends on the machine, so an empty array passes too, and
// only the shape of the entries found is checked.
TEST_F(Commands, PortsListsWhatThePlatformHas) {
    const CliRun r = run({"ports", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Json j = r.json();
    ASSERT_TRUE(j["ports"].is_array());
    for (const auto& port : j["ports"]) {
        EXPECT_EQ(port["path"].get<std::string>().front(), '/');
        EXPECT_TRUE(port.contains("by_id"));
        EXPECT_TRUE(port.contains("low_latency"));
    }
}

TEST_F(Commands, VersionAndHelp) {
    const CliRun version = run({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, std::string("ttr-cli ") + TTR_VERSION + "\n");
    const CliRun help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("commission"), std::string::npos);
}

// The help of the program and of each command is Russian through and
// through, CLI11's own words included, its columns lined up by characters.
TEST_F(Commands, HelpIsRussianInEveryCommand) {
    // The empty name stands for the program itself: no command is pushed then, and --help is the
    // only argument.
    const std::vector<std::string> commands = {"",       "ports",   "identify",      "read",   "get",  "set",
                                               "channel", "line-settings", "search", "watch", "commission"};
    const std::vector<std::string> english = {"Usage",    "Options", "OPTIONS", "Subcommands", "SUBCOMMAND",
                                              "Positionals", "REQUIRED", "TEXT",  "Print this help",
                                              "Display program version"};
    for (const auto& command : commands) {
        std::vector<std::string> args;
        if (!command.empty()) args.push_back(command);
        args.push_back("--help");
        const CliRun r = run(args);
        EXPECT_EQ(r.code, 0) << command;
        // rfind(text, 0) == 0 asks whether the output begins with text. For a named command the
        // text is empty and matches anything, so the opening "ttr-cli — " is required of the
        // program's own help alone.
        EXPECT_EQ(r.out.rfind(command.empty() ? "ttr-cli — " : "", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("Использование: ttr-cli" + (command.empty() ? "" : " " + command)), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("  -h,--help                     показать эту справку и выйти\n"), std::string::npos)
            << r.out;
        for (const auto& word : english) EXPECT_EQ(r.out.find(word), std::string::npos) << command << ": " << word;
        // Every command takes the common options, and its help lists them.
        for (const char* option : {"  --port ПОРТ ", "  --address АДРЕС ", "  --stop,--stop-bits 1|2 ", "  --json "}) {
            EXPECT_NE(r.out.find(option), std::string::npos) << command << ": " << option;
        }
    }
    // The whole help (the manual page's text) has every command's options.
    const std::string all = run({"--help-all"}).out;
    for (const char* option : {"--new-baud", "--fast", "--interval", "--reconnect", "--expect-barcode", "--port"}) {
        EXPECT_NE(all.find(option), std::string::npos) << option;
    }
    // The descriptions start after 32 characters in each row. ПОРТ takes four characters but eight
    // bytes in UTF-8, so padding counted in bytes would put its description four columns too far
    // left.
    const std::string help = run({"--help"}).out;
    for (const char* line : {"  --version                     показать версию программы и выйти\n",
                             "  --port ПОРТ                   последовательный порт",
                             "  --timeout СЕКУНДЫ             наибольшее ожидание", "\nКоманды:\n",
                             "\n5 устройство проверено, но файл результата"}) {
        EXPECT_NE(help.find(line), std::string::npos) << line << "\n" << help;
    }
}

}  // namespace
}  // namespace ttr::testing
