// SerialPort over a real pseudo-terminal: exclusive use, hang-up, failures
// with the operating system's text.
#include "link/serial_port.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

TEST_F(SerialPortTest, AnotherProcessCannotLockAnOpenPort) {
    if (std::system("command -v flock >/dev/null 2>&1") != 0) GTEST_SKIP() << "no flock(1)";
    const std::string try_lock = "flock -n " + sim.port_path() + " true";
    ASSERT_EQ(std::system(try_lock.c_str()), 0);
    port.open(sim.port_path(), {});
    EXPECT_NE(std::system(try_lock.c_str()), 0);
}

TEST_F(SerialPortTest, OpenFailuresCarryAClearText) {
    EXPECT_EQ(link_error([&] { port.open("/dev/no-such-port", {}); }),
              std::string("/dev/no-such-port: ") + std::strerror(ENOENT));

    LineSettings odd_rate;
    odd_rate.baudrate = 12345;
    const std::string text = link_error([&] { port.open(sim.port_path(), odd_rate); });
    EXPECT_NE(text.find("12345"), std::string::npos) << text;
    EXPECT_FALSE(port.is_open());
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
    EXPECT_EQ(link_error([&] { port.write_all({0x01}); }), std::strerror(EIO));
}

TEST_F(SerialPortTest, ClosedPortIsNotOpenAndRefusesEverything) {
    port.open(sim.port_path(), {});
    port.close();
    port.close();  // closing twice does nothing
    EXPECT_FALSE(port.is_open());
    EXPECT_EQ(link_error([&] { port.write_all({0x01}); }), std::strerror(EBADF));
    EXPECT_EQ(link_error([&] { port.bytes_waiting(); }), std::strerror(EBADF));
}

TEST_F(SerialPortTest, DiscardDropsWhatIsWaiting) {
    port.open(sim.port_path(), {});
    port.write_all(create_modbus_command(1, 4, 8, 1));
    ASSERT_TRUE(sim.wait_for(sim::Direction::Sent, 1, std::chrono::seconds(5)));
    // The terminal hands written bytes over to the reader a moment later.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(port.bytes_waiting(), 7u);
    port.discard_buffers();
    EXPECT_EQ(port.bytes_waiting(), 0u);
}

}  // namespace
}  // namespace ttr
