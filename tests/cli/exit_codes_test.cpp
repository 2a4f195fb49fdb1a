// The exit-code table: what the device or the port did decides the code, and
// the message says it in Russian.
#include <regex>

#include "cli_fixture.h"
#include "link/serial_port.h"
#include "modbus/registers.h"

namespace ttr::testing {
namespace {

namespace fault = sim::fault;

using ExitCodes = CliTest;

// Exit 1 means the device replied with a refusal. Exit 3 takes in silence, a wrong CRC and a reply
// from another address, since none of them is a usable answer from the device asked.
TEST_F(ExitCodes, TheDeviceDecides) {
    const struct {
        const char* what;
        std::optional<sim::Fault> fault;
        int code;
        const char* message;
    } cases[] = {
        {"answers", std::nullopt, 0, ""},
        {"exception", fault::Exception{2}, 1, "исключение Modbus 02"},
        {"silent", fault::Silence{}, 3, "нет ответа"},
        {"wrong CRC", fault::BadCrc{}, 3, "контрольная сумма"},
        {"another address", fault::WrongAddress{}, 3, "чужого адреса"},
    };
    for (const auto& c : cases) {
        // One simulator serves all cases, so the previous case's rule has to go first. The first
        // case adds none and gets a normal reply.
        sim->clear_faults();
        // With no function and no register given, the rule applies to whatever request comes.
        if (c.fault) sim->add_fault({*c.fault, std::nullopt, std::nullopt, 0, -1});
        const CliRun r = at_sim({"read", "INT_TEMP", "--json"});
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.out;
        const Json j = r.json();
        EXPECT_EQ(j["exit_code"], c.code) << c.what;
        EXPECT_EQ(j["ok"], c.code == 0) << c.what;
        if (c.code != 0) {
            // The reason is looked for in the register's own entry, not at the top level of the
            // JSON.
            EXPECT_NE(j["registers"][0]["error"].get<std::string>().find(c.message), std::string::npos)
                << c.what << ": " << j["registers"][0]["error"];
        }
    }
}

// Three ways for a port to fail, all exit 4: it does not exist, another holder has it, or it
// disappears during the work.
TEST_F(ExitCodes, ThePortDecides) {
    const CliRun missing = run({"--port", "/dev/ttr-no-such-port", "read", "INT_TEMP"});
    EXPECT_EQ(missing.code, 4);
    EXPECT_NE(missing.err.find("❌ Ошибка: не удалось открыть порт: /dev/ttr-no-such-port: нет такого порта"),
              std::string::npos)
        << missing.err;

    // Holds the simulator's port open while identify tries to open it. It must be closed again
    // before the last part, or that run would stop at the busy port and never reach the hang-up.
    SerialPort holder;
    holder.open(sim->port_path(), {});
    const CliRun busy = at_sim({"identify", "--json"});
    EXPECT_EQ(busy.code, 4);
    EXPECT_NE(busy.json()["error"].get<std::string>().find("занят"), std::string::npos) << busy.out;
    holder.close();

    // Unplugged in the middle: the port is lost, not the device silent.
    sim->add_fault({fault::HangUp{}, std::nullopt, std::nullopt, 2, 1});
    // Two requests are answered and the third hangs up, so the port did open and work first. This
    // part comes last because the hang-up takes the simulator's line down.
    const CliRun lost = at_sim({"read"});
    EXPECT_EQ(lost.code, 4) << lost.err;
}

TEST_F(ExitCodes, UsageErrorsSendNothing) {
    // All but the first case name a port that works, so the refusal can only come from the
    // arguments. They include values just outside a limit, such as address 256, and "0,5", where
    // the decimal comma is not accepted.
    const std::vector<std::vector<std::string>> cases = {
        {"read", "INT_TEMP"},  // no --port
        {"--port", sim->port_path(), "frobnicate"},
        {"--port", sim->port_path()},
        {"--port", sim->port_path(), "--baud", "9601", "read"},
        {"--port", sim->port_path(), "--address", "0", "read"},
        {"--port", sim->port_path(), "--address", "256", "read"},
        {"--port", sim->port_path(), "--parity", "mark", "read"},
        {"--port", sim->port_path(), "--stop", "3", "read"},
        {"--port", sim->port_path(), "--stop-bits", "3", "read"},
        {"--port", sim->port_path(), "--timeout", "0", "read"},
        {"--port", sim->port_path(), "--timeout", "0,5", "read"},
        {"--port", sim->port_path(), "read", "NO_SUCH_REGISTER"},
        {"--port", sim->port_path(), "watch", "--interval", "-1"},
    };
    for (const auto& args : cases) {
        const CliRun r = run(args);
        EXPECT_EQ(r.code, 2) << ::testing::PrintToString(args) << "\n" << r.err;
        EXPECT_EQ(r.err.rfind("❌ Ошибка", 0), 0u) << r.err;
    }
    // One check after the loop is enough, as every case shares this simulator and a single frame
    // from any of them would remain in its list.
    EXPECT_TRUE(sim->received().empty());
}

// A value that is no number is told from one out of range.
TEST_F(ExitCodes, AValueThatIsNoNumberIsCalledSo) {
    // 70000 is a whole number above 65535, while abc is no number. commission gives the same
    // reason as set, but puts the setting in front, because --set can be repeated and the operator
    // must know which one was wrong.
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"set", "CMD", "abc"}, "значение \"abc\" не целое число; ничего не записано"},
        {{"set", "CMD", "70000"}, "значение \"70000\" вне диапазона, допустимо 0–65535; ничего не записано"},
        {{"commission", "--set", "CMD=abc"}, "--set \"CMD=abc\": значение \"abc\" не целое число; ничего не записано"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--port", sim->port_path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun r = run(args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    EXPECT_TRUE(sim->received().empty());
}

// CLI11 words its complaints in English; the operator reads them in Russian,
// with what was wrong named.
TEST_F(ExitCodes, UsageErrorsAreSaidInRussian) {
    // This port does not exist, and opening it would give exit 4. Getting 2 therefore also shows
    // that the arguments are judged before the port is touched.
    const std::string port = "/dev/ttr-no-such-port";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--port", port, "frobnicate"}, "неизвестная команда «frobnicate» (команды: ports, identify,"},
        {{"--port", port}, "не указана команда (команды: ports,"},
        {{"--port", port, "--bogus", "identify"}, "неизвестный или лишний аргумент: --bogus"},
        {{"--port", port, "identify", "extra"}, "неизвестный или лишний аргумент: extra"},
        {{"--port", port, "set"}, "не указан обязательный аргумент"},
        {{"--port", port, "read", "--timeout"}, "--timeout: не указано значение (СЕКУНДЫ)"},
        {{"--port", port, "channel", "maybe"}, "ДЕЙСТВИЕ: недопустимое значение «maybe» (можно: on, off, status)"},
    };
    // Words from CLI11's English messages, in any letter case. None of them occurs in the
    // arguments above, which the messages quote back, so a match can only come from untranslated
    // text.
    const std::regex english("(required|expected|argument|subcommand|convert|allowed|not in)", std::regex::icase);
    for (const auto& [args, said] : cases) {
        const CliRun r = run(args);
        EXPECT_EQ(r.code, 2) << ::testing::PrintToString(args);
        // The expected texts quote the offending word or option, or the placeholder of the missing
        // value, such as СЕКУНДЫ for --timeout.
        EXPECT_NE(r.err.find("❌ Ошибка в аргументах: " + said), std::string::npos) << r.err;
        EXPECT_FALSE(std::regex_search(r.err, english)) << r.err;
    }
}

}  // namespace
}  // namespace ttr::testing
