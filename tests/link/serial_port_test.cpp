// SerialPort over a real pseudo-terminal: exclusive use, hang-up, failures
// with the operating system's text.
#include "link/serial_port.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "device_simulator.h"

namespace ttr {
namespace {

std::string link_error(const std::function<void()>& action) {
    try {
        action();
    } catch (const LinkError& e) {
        return e.what();
    }
    return "(no LinkError)";
}

class SerialPortTest : public ::testing::Test {
protected:
    sim::DeviceSimulator sim;
    SerialPort port;
};

TEST_F(SerialPortTest, SecondOpenFailsUntilTheFirstCloses) {
    port.open(sim.port_path(), {});
    SerialPort second;
    const std::string text = link_error([&] { second.open(sim.port_path(), {}); });
    EXPECT_NE(text.find(sim.port_path()), std::string::npos) << text;
    EXPECT_NE(text.find("занят"), std::string::npos) << text;
    EXPECT_FALSE(second.is_open());
    EXPECT_TRUE(port.is_open());

    port.close();
    EXPECT_NO_THROW(second.open(sim.port_path(), {}));
}

// A pseudo-terminal's driver has no low-latency mode: asked, it refuses, and
// the port works all the same.
TEST_F(SerialPortTest, LowLatencyRefusedIsNoFailure) {
    port.open(sim.port_path(), {});
    EXPECT_TRUE(port.is_open());
    EXPECT_FALSE(port.low_latency());
    EXPECT_NE(link_error([&] { probe_low_latency(sim.port_path()); }).find("занят"), std::string::npos);
    port.close();
    EXPECT_FALSE(probe_low_latency(sim.port_path()));
    EXPECT_NE(link_error([] { probe_low_latency("/dev/ttr-no-such-port"); }).find("нет такого порта"),
              std::string::npos);
}

TEST_F(SerialPortTest, AnotherProcessCannotLockAnOpenPort) {
    if (std::system("command -v flock >/dev/null 2>&1") != 0) GTEST_SKIP() << "no flock(1)";
    const std::string try_lock = "flock -n " + sim.port_path() + " true";
    ASSERT_EQ(std::system(try_lock.c_str()), 0);
    port.open(sim.port_path(), {});
    EXPECT_NE(std::system(try_lock.c_str()), 0);
}

// The operator's most common trouble: the text names the cause in Russian
// and keeps the system's own text after it.
TEST_F(SerialPortTest, OpenFailuresNameTheirCause) {
    char dir_template[] = "/tmp/ttr-port-test-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    const std::string regular = dir + "/file";
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(std::system(("printf x > " + regular + " && mkfifo " + fifo).c_str()), 0);

    const struct {
        std::string path;
        const char* cause;
        int error;
    } cases[] = {
        {"/dev/no-such-port", "нет такого порта", ENOENT},
        {regular, "это не последовательный порт", ENOTTY},
        {"/dev/null", "это не последовательный порт", ENOTTY},
        {fifo, "это не последовательный порт", ENOTTY},
        {dir, "это не последовательный порт", EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(link_error([&] { port.open(c.path, {}); }),
                  c.path + ": " + c.cause + " (" + std::strerror(c.error) + ")");
        EXPECT_FALSE(port.is_open());
    }
    [[maybe_unused]] const int removed = std::system(("rm -rf " + dir).c_str());

    LineSettings odd_rate;
    odd_rate.baudrate = 12345;
    const std::string text = link_error([&] { port.open(sim.port_path(), odd_rate); });
    EXPECT_NE(text.find("12345"), std::string::npos) << text;
    EXPECT_FALSE(port.is_open());
}

TEST_F(SerialPortTest, PortWithoutPermissionNamesTheDialoutGroup) {
    EXPECT_EQ(describe_os_error(EACCES), std::string("нет доступа к порту (пользователь должен входить в группу dialout) (") +
                                             std::strerror(EACCES) + ")");
    EXPECT_EQ(describe_os_error(EINVAL), std::strerror(EINVAL));  // no cause of ours: the system's text
    if (::geteuid() == 0) GTEST_SKIP() << "root opens any port";
    ASSERT_EQ(::chmod(sim.port_path().c_str(), 0), 0);
    const std::string text = link_error([&] { port.open(sim.port_path(), {}); });
    EXPECT_EQ(text, sim.port_path() + ": нет доступа к порту (пользователь должен входить в группу dialout) (" +
                        std::strerror(EACCES) + ")");
}

TEST_F(SerialPortTest, OpensAPseudoTerminalWithAnyParity) {
    // The driver drops the parity bit and glibc calls that a failure; a
    // simulated device must still be reachable with every setting.
    for (Parity parity : {Parity::None, Parity::Even, Parity::Odd}) {
        EXPECT_NO_THROW(port.open(sim.port_path(), {9600, parity, StopBits::Two, 0.1}));
        EXPECT_TRUE(port.is_open());
        port.close();
    }
}

TEST_F(SerialPortTest, HangUpReadsAsClosedAndWritesFailWithTheOsText) {
    port.open(sim.port_path(), {});
    ASSERT_TRUE(port.is_open());
    sim.hang_up();
    EXPECT_FALSE(port.is_open());
    EXPECT_EQ(link_error([&] { port.write_all({0x01}); }),
              std::string("устройство отключено (") + std::strerror(EIO) + ")");
}

TEST_F(SerialPortTest, ClosedPortIsNotOpenAndRefusesEverything) {
    port.open(sim.port_path(), {});
    port.close();
    port.close();  // closing twice does nothing
    EXPECT_FALSE(port.is_open());
    const std::string not_open = std::string("порт не открыт (") + std::strerror(EBADF) + ")";
    EXPECT_EQ(link_error([&] { port.write_all({0x01}); }), not_open);
    EXPECT_EQ(link_error([&] { port.bytes_waiting(); }), not_open);
}

TEST_F(SerialPortTest, DiscardDropsWhatIsWaiting) {
    port.open(sim.port_path(), {});
    port.write_all(create_modbus_command(1, 4, 8, 1));
    // The terminal hands written bytes over to the reader a moment after the
    // simulator wrote them: wait for them on this side.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (port.bytes_waiting() < 7u && std::chrono::steady_clock::now() < deadline) {
        port.wait_readable(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(port.bytes_waiting(), 7u);
    port.discard_buffers();
    EXPECT_EQ(port.bytes_waiting(), 0u);
}

}  // namespace
}  // namespace ttr
