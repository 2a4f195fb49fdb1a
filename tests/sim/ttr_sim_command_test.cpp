// The ttr-sim command as a separate process: its first line, its signals and
// its exit codes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "link/port_list.h"
#include "link/port_return.h"
#include "sim_fixture.h"

extern char** environ;

namespace ttr::sim {
namespace {

constexpr int kTimeoutMs = 5000;

// ttr-sim with its standard output and error on pipes.
class Child {
public:
    explicit Child(std::vector<std::string> args) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        args.insert(args.begin(), TTR_SIM_PATH);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, TTR_SIM_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (rc != 0) throw std::runtime_error("posix_spawn");
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }

    std::string first_line() {
        std::string line;
        char c = 0;
        while (ready(out_) && ::read(out_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    std::string all(bool from_err) {
        const int fd = from_err ? err_ : out_;
        std::string text;
        char buffer[512];
        ssize_t n = 0;
        while (ready(fd) && (n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    void signal(int sig) { ::kill(pid_, sig); }
    // The exit code, or -1 when it did not exit by itself within the time-out.
    int exit_code() {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        pollfd p{pidfd, POLLIN, 0};
        const bool ended = ::poll(&p, 1, kTimeoutMs) == 1;
        ::close(pidfd);
        if (!ended) return -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static bool ready(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, kTimeoutMs) == 1;
    }
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
};

TEST(TtrSimCommand, PrintsItsPortAnswersThereAndEndsOnASignal) {
    // The stop bits spelt as ttr-cli spells them, or in full.
    for (const auto& [sig, stop] : {std::pair{SIGTERM, "--stop-bits"}, std::pair{SIGINT, "--stop"}}) {
        Child child({"--address", "5", "--baud=19200", stop, "2", "--parity", "even"});
        const std::string path = child.first_line();
        ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;

        SerialLink link;
        link.open(path, {19200, Parity::Even, StopBits::Two, 0.1});
        const Bytes request = create_modbus_command(5, fn::kReadHolding, hreg::UART_STOP_BITS, 1);
        EXPECT_EQ(check_reply(request, link.exchange_quiet(request, 0.2)).value, 2);

        child.signal(sig);
        EXPECT_EQ(child.exit_code(), 0) << strsignal(sig);
    }
}

TEST(TtrSimCommand, SeveralAddressesAreSeveralModulesOnTheBus) {
    Child child({"--address", "3,7,12"});
    const std::string path = child.first_line();
    SerialLink link;
    link.open(path, {});
    const int addresses[] = {3, 7, 12};
    for (int i = 0; i < 3; ++i) {
        const Bytes request = create_modbus_command(addresses[i], fn::kReadInput, ireg::BARCODE_LO, 1);
        EXPECT_EQ(check_reply(request, link.exchange_quiet(request, 0.2)).value, (123456 + i) & 0xFFFF) << addresses[i];
    }
    const Bytes other = create_modbus_command(1, fn::kReadInput, ireg::BARCODE_LO, 1);
    EXPECT_TRUE(link.exchange_quiet(other, 0.1).empty());
    child.signal(SIGTERM);
    EXPECT_EQ(child.exit_code(), 0);
}

// Started on its own behind a stable name, as a by-id symlink leads to an
// adapter: the simulator keeps no descriptor of its port, so the tools'
// wait for a port that went away takes it for theirs when the name comes
// back, and the port serves one opening after another.
TEST(TtrSimCommand, ItsPortBehindANameThatComesBackIsNotHeldByAnotherProgram) {
    namespace fs = std::filesystem;
    Child child({});
    const std::string path = child.first_line();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    const fs::path dir = fs::temp_directory_path() / ("ttr-sim-name-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string name = (dir / "usb-TTR_RS485_A1B2C3-if00-port0").string();
    fs::create_symlink(path, name);
    EXPECT_FALSE(held_by_other_process(name));

    const Bytes request = create_modbus_command(1, fn::kReadInput, ireg::BARCODE_LO, 1);
    const auto read_once = [&] {
        SerialLink link;
        link.open(name, {});
        return check_reply(request, link.exchange_quiet(request, 0.2)).value;
    };
    EXPECT_EQ(read_once(), 123456 & 0xFFFF);

    PortReturn port(name, port_identity(name));
    fs::remove(name);
    EXPECT_FALSE(port.back());
    fs::create_symlink(path, name);
    EXPECT_TRUE(port.back());
    EXPECT_EQ(port.refusal(), "");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(read_once(), 123456 & 0xFFFF) << "opening " << i + 2;

    fs::remove_all(dir);
    child.signal(SIGTERM);
    EXPECT_EQ(child.exit_code(), 0);
}

// A module fresh from the factory beside two at 7: it answers at 1 and
// 9600 baud while the others run at 19200, and the two at 7 collide.
TEST(TtrSimCommand, AFactoryModuleAndTwoModulesAtOneAddress) {
    Child child({"--address", "3,7,7", "--baud", "19200", "--factory-module"});
    const std::string path = child.first_line();
    SerialLink link;
    link.open(path, {19200, Parity::None, StopBits::One, 0.1});
    const Bytes three = create_modbus_command(3, fn::kReadInput, ireg::BARCODE_LO, 1);
    EXPECT_EQ(check_reply(three, link.exchange_quiet(three, 0.2)).value, 123456 & 0xFFFF);
    const Bytes seven = create_modbus_command(7, fn::kReadInput, ireg::BARCODE_LO, 1);
    const Bytes collided = link.exchange_quiet(seven, 0.2);
    EXPECT_FALSE(collided.empty());
    EXPECT_FALSE(check_reply(seven, collided).ok()) << to_hex(collided);
    const Bytes factory = create_modbus_command(1, fn::kReadInput, ireg::BARCODE_LO, 1);
    EXPECT_TRUE(link.exchange_quiet(factory, 0.1).empty());
    link.close();  // the port is held for exclusive use
    link.open(path, {9600, Parity::None, StopBits::One, 0.1});
    EXPECT_EQ(check_reply(factory, link.exchange_quiet(factory, 0.2)).value, (123456 + 3) & 0xFFFF);
    child.signal(SIGTERM);
    EXPECT_EQ(child.exit_code(), 0);
}

// SIGUSR1 ends the noise; the device stays and answers.
TEST(TtrSimCommand, BabblesUntilSigusr1) {
    Child child({"--fault", "babble:10,times=1"});
    const std::string path = child.first_line();
    SerialPort port;
    port.open(path, {});
    port.write_all(create_modbus_command(1, fn::kReadInput, ireg::INT_TEMP, 1));
    // Drops what came so far (a flush would drop the request on its way out
    // too), then waits for more.
    const auto noise_within = [&](std::chrono::milliseconds span) {
        if (const std::size_t n = port.bytes_waiting()) port.read_exact(n);
        return port.wait_readable(span);
    };
    EXPECT_TRUE(noise_within(std::chrono::milliseconds(kTimeoutMs)));
    child.signal(SIGUSR1);
    // The signal is taken on the simulator's own time: wait for the noise
    // to stop.
    bool quiet = false;
    for (int i = 0; i < 20 && !quiet; ++i) quiet = !noise_within(std::chrono::milliseconds(500));
    ASSERT_TRUE(quiet);

    // The device answers, and nothing but its answer comes.
    SerialLink link;
    port.close();
    link.open(path, {});
    const Bytes request = create_modbus_command(1, fn::kReadInput, ireg::INT_TEMP, 1);
    const Bytes reply = link.exchange_quiet(request, 0.5);
    EXPECT_TRUE(check_reply(request, reply).ok()) << to_hex(reply);
    child.signal(SIGTERM);
    EXPECT_EQ(child.exit_code(), 0);
}

TEST(TtrSimCommand, LiveSupplySagsWhileTheChannelIsOpenAndTheCommandStillEnds) {
    Child child({"--live", "--no-transfer-time"});
    const std::string path = child.first_line();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    SerialLink link;
    link.open(path, {});
    const auto supply = [&] {
        const Bytes request = create_modbus_command(1, fn::kReadInput, ireg::VCC_MV, 1);
        return check_reply(request, link.exchange_quiet(request, 0.1)).value;
    };
    const auto switch_to = [&](int value) {
        const Bytes request = create_modbus_command(1, fn::kWriteSingle, hreg::INPUT, value);
        ASSERT_TRUE(check_reply(request, link.exchange_quiet(request, 0.1)).ok());
    };
    // Within 15 mV of ripple around 12.0 V closed and 11.6 V open; the
    // values follow the channel within a step of the model (0.2 s).
    const auto near = [](int millivolts, int centre) { return millivolts >= centre - 15 && millivolts <= centre + 15; };
    const auto settles_near = [&](int centre) {
        for (int i = 0; i < 30; ++i) {
            if (near(supply(), centre)) return true;
        }
        return false;
    };
    EXPECT_TRUE(near(supply(), 12000));
    switch_to(1);
    EXPECT_TRUE(settles_near(11600));
    switch_to(0);
    EXPECT_TRUE(settles_near(12000));
    child.signal(SIGTERM);
    EXPECT_EQ(child.exit_code(), 0);
}

TEST(TtrSimCommand, BadArgumentsGetAMessageAndExitCode2) {
    const std::vector<std::vector<std::string>> cases = {
        {"--baud", "1234"}, {"--parity", "mark"}, {"--stop-bits", "3"}, {"--stop", "3"}, {"--address", "0"},
        {"--address"},      {"--fault", "loud"},  {"--bogus"},          {"extra"},
        {"--version=2"},    {"--factory-module=1"}, {"--address", "3,,7"}, {"--address", "3,256"},
    };
    for (const auto& args : cases) {
        Child child(args);
        EXPECT_EQ(child.exit_code(), 2) << args[0];
        EXPECT_TRUE(child.all(false).empty()) << args[0];
        EXPECT_NE(child.all(true).find("ttr-sim: "), std::string::npos) << args[0];
    }
}

TEST(TtrSimCommand, HelpTellsThatParityCannotBeChecked) {
    Child child({"--help"});
    EXPECT_EQ(child.exit_code(), 0);
    const std::string text = child.all(false);
    EXPECT_NE(text.find("Parity cannot be checked"), std::string::npos) << text;
    EXPECT_NE(text.find("hangup[:N]"), std::string::npos);
    EXPECT_NE(text.find("babble[:MS[:FOR]]"), std::string::npos);
}

TEST(TtrSimCommand, VersionIsTheProjectsAndStartsNoDevice) {
    Child child({"--version"});
    EXPECT_EQ(child.exit_code(), 0);
    EXPECT_EQ(child.all(false), "ttr-sim " TTR_VERSION "\n");
}

}  // namespace
}  // namespace ttr::sim
