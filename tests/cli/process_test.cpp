// ttr-cli as a process: its exit codes as a shell sees them, and Ctrl-C in
// watch ending after the pass under way with the summary.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "child_process.h"
#include "cli_fixture.h"

namespace ttr::testing {
namespace {

using namespace std::chrono_literals;

using Process = CliTest;

TEST_F(Process, ExitCodesAsTheShellSeesThem) {
    const struct {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"--port", sim->port_path(), "read", "INT_TEMP"}, 0},
        {{"--port", "/dev/ttr-no-such-port", "identify"}, 4},
        {{"identify"}, 2},
        {{"--port", sim->port_path(), "nonsense"}, 2},
        {{"--version"}, 0},
    };
    for (const auto& c : cases) {
        Child child(c.args);
        EXPECT_EQ(child.wait(10s), c.code) << ::testing::PrintToString(c.args) << "\n" << child.err();
    }
}

TEST_F(Process, CtrlCEndsWatchAfterThePassWithTheSummary) {
    const std::string csv = (std::filesystem::temp_directory_path() /
                             ("ttr-watch-sigint-" + std::to_string(::getpid()) + ".csv")).string();
    std::filesystem::remove(csv);
    Child child({"--port", sim->port_path(), "watch", "--interval", "0.05", "--csv", csv});
    // Two whole rows under the header: the command is polling.
    const auto rows = [&] {
        const std::string text = Child::slurp(csv);
        return std::count(text.begin(), text.end(), '\n');
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (rows() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_GE(rows(), 3) << child.err();

    child.signal(SIGINT);
    EXPECT_EQ(child.wait(10s), 0) << child.err();
    const std::string err = child.err();
    EXPECT_NE(err.find("⏹️ Опрос остановлен. Проходов: "), std::string::npos) << err;
    EXPECT_NE(err.find("время ответа: мин "), std::string::npos) << err;
    // Every pass printed is a row, and the file ends with a whole row.
    const std::string text = Child::slurp(csv);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::string out = child.out();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n') + 1, rows());
    std::filesystem::remove(csv);
}

// A reader that goes away ends the watch as Ctrl-C does: exit 0, the
// summary on stderr, no death by SIGPIPE; in words and in line protocol.
TEST_F(Process, AClosedStdoutEndsWatchWithTheSummary) {
    for (const std::string format : {"text", "influx"}) {
        const std::string script = "\"$0\" --port \"$1\" watch --interval 0.05 --format \"$2\" | head -1 >/dev/null; "
                                   "echo \"status ${PIPESTATUS[0]}\" >&2";
        Child child({"-c", script, TTR_CLI_PATH, sim->port_path(), format}, "/bin/bash");
        EXPECT_EQ(child.wait(20s), 0) << format;
        const std::string err = child.err();
        EXPECT_NE(err.find("status 0\n"), std::string::npos) << format << "\n" << err;
        EXPECT_NE(err.find("⏹️ Опрос остановлен: stdout закрыт. Проходов: "), std::string::npos) << format << "\n" << err;
    }
}

}  // namespace
}  // namespace ttr::testing
