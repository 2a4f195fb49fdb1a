// ttr-cli as a process: its exit codes as a shell sees them, and Ctrl-C in
// watch ending after the pass under way with the summary.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "cli_fixture.h"

namespace ttr::testing {
namespace {

using namespace std::chrono_literals;

// A child with its standard output and error in files.
class Child {
public:
    explicit Child(const std::vector<std::string>& args) {
        const auto dir = std::filesystem::temp_directory_path();
        const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(++count_);
        out_path_ = (dir / ("ttr-cli-out-" + tag)).string();
        err_path_ = (dir / ("ttr-cli-err-" + tag)).string();
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(err, 2);
            std::vector<char*> argv{const_cast<char*>(TTR_CLI_PATH)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(TTR_CLI_PATH, argv.data());
            ::_exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::filesystem::remove(out_path_);
        std::filesystem::remove(err_path_);
    }
    // The exit code, or -1 when the child has not ended within `bound`.
    int wait(std::chrono::milliseconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }
    void signal(int sig) { ::kill(pid_, sig); }
    std::string out() const { return slurp(out_path_); }
    std::string err() const { return slurp(err_path_); }

    static std::string slurp(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    static inline int count_ = 0;
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::string out_path_, err_path_;
};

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

}  // namespace
}  // namespace ttr::testing
