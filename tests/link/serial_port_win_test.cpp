// SerialPort and SerialLink on Windows. The device is the simulator on the
// Linux side: the test run maps a COM port to its pseudo-terminal and names
// it in TTR_TEST_COM_PORT (9600 8N1, address 1), and another to a simulator
// that hangs up at the first request in TTR_TEST_HANGUP_COM_PORT. Without
// them, only the tests that need no device run.
#include "link/serial_link.h"
#include "link/serial_port.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "modbus/registers.h"

namespace ttr {
namespace {

using namespace std::chrono_literals;

const Bytes kReadTemp = create_modbus_command(1, fn::kReadInput, ireg::INT_TEMP, 1);
const Bytes kTempReply{0x01, 0x04, 0x02, 0x00, 0x19, 0x78, 0xFA};  // 25 °C

std::string link_error(const std::function<void()>& action) {
    try {
        action();
    } catch (const LinkError& e) {
        return e.what();
    }
    return "(no LinkError)";
}

// Wine maps COM ports onto Unix devices with rules of its own.
bool under_wine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string com_port() { return env("TTR_TEST_COM_PORT"); }

// Bytes come through the driver a moment after the device wrote them.
bool wait_for_bytes(SerialPort& port, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (port.bytes_waiting() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        port.wait_readable(10ms);
    }
    return true;
}

TEST(WindowsSerialPort, OpenFailuresNameTheirCause) {
    const auto file = std::filesystem::temp_directory_path() / "ttr_not_a_port.txt";
    std::ofstream(file) << "x";
    const struct {
        std::string path;
        LineSettings settings;
        std::string cause;
    } cases[] = {
        {"COM250", {}, "нет такого порта"},
        {file.string(), {}, "это не последовательный порт"},
        {"COM250", {0, Parity::None, StopBits::One, 0.1}, "скорость 0 бод не поддерживается"},
    };
    for (const auto& c : cases) {
        SerialPort port;
        const std::string text = link_error([&] { port.open(c.path, c.settings); });
        EXPECT_EQ(text.rfind(c.path + ": ", 0), 0u) << text;
        EXPECT_NE(text.find(c.cause), std::string::npos) << text;
        EXPECT_FALSE(port.is_open());
    }
    std::filesystem::remove(file);
}

TEST(WindowsSerialPort, ClosedPortIsNotOpenAndRefusesEverything) {
    SerialPort port;
    port.close();
    EXPECT_FALSE(port.is_open());
    const std::function<void()> calls[] = {
        [&] { port.write_all({1}); },        [&] { port.bytes_waiting(); },
        [&] { port.read_exact(1); },         [&] { port.wait_readable(1ms); },
        [&] { port.discard_buffers(); },
    };
    for (const auto& call : calls) EXPECT_NE(link_error(call).find("порт не открыт"), std::string::npos);
}

class ComPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (com_port().empty()) GTEST_SKIP() << "TTR_TEST_COM_PORT names no COM port with the simulator";
    }
    SerialPort port;
};

TEST_F(ComPortTest, ExchangesAFrameWithTheDevice) {
    port.open(com_port(), {});
    EXPECT_TRUE(port.is_open());
    port.write_all(kReadTemp);
    ASSERT_TRUE(port.wait_readable(5s));
    ASSERT_TRUE(wait_for_bytes(port, kTempReply.size()));
    EXPECT_EQ(port.read_exact(kTempReply.size()), kTempReply);
    EXPECT_EQ(port.bytes_waiting(), 0u);
}

TEST_F(ComPortTest, ReadReturnsWhatCameOnceTheReadTimeOutPasses) {
    port.open(com_port(), {9600, Parity::None, StopBits::One, 0.2});
    port.write_all(kReadTemp);
    ASSERT_TRUE(wait_for_bytes(port, kTempReply.size()));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.read_exact(kTempReply.size() + 10), kTempReply);
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_GE(spent, 150ms);
    EXPECT_LT(spent, 5s);
}

TEST_F(ComPortTest, SilentLineWaitsItsTimeOutAndNoLonger) {
    port.open(com_port(), {});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(port.wait_readable(100ms));
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_GE(spent, 100ms);
    EXPECT_LT(spent, 5s);
}

TEST_F(ComPortTest, DiscardDropsWhatIsWaiting) {
    port.open(com_port(), {});
    port.write_all(kReadTemp);
    ASSERT_TRUE(wait_for_bytes(port, kTempReply.size()));
    port.discard_buffers();
    EXPECT_EQ(port.bytes_waiting(), 0u);
    EXPECT_FALSE(port.wait_readable(50ms));
}

// The device answers only at its own speed and stop bits, so its silence
// shows that the settings reached the line. Wine's pseudo-terminal clears
// parity, as Linux's does: the device answers whatever parity was set.
TEST_F(ComPortTest, LineSettingsReachTheLine) {
    const struct {
        LineSettings settings;
        bool answered;
    } cases[] = {
        {{9600, Parity::None, StopBits::One, 0.1}, true},
        {{19200, Parity::None, StopBits::One, 0.1}, false},
        {{9600, Parity::None, StopBits::Two, 0.1}, false},
        {{9600, Parity::Even, StopBits::One, 0.1}, under_wine()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.baudrate);
        port.open(com_port(), c.settings);
        port.write_all(kReadTemp);
        if (c.answered) {
            EXPECT_TRUE(wait_for_bytes(port, kTempReply.size()));
            EXPECT_EQ(port.read_exact(port.bytes_waiting()), kTempReply);
        } else {
            EXPECT_FALSE(port.wait_readable(300ms));
        }
        port.close();
    }
}

TEST_F(ComPortTest, SecondOpenFailsUntilTheFirstCloses) {
    if (under_wine()) GTEST_SKIP() << "wine lets a COM port be opened twice";
    port.open(com_port(), {});
    SerialPort second;
    const std::string text = link_error([&] { second.open(com_port(), {}); });
    EXPECT_NE(text.find("занят"), std::string::npos) << text;
    port.close();
    EXPECT_NO_THROW(second.open(com_port(), {}));
}

TEST_F(ComPortTest, LinkExchangeLogsCommandThenReply) {
    std::vector<std::string> lines;
    SerialLink link([&](const std::string& line) { lines.push_back(line); });
    link.open(com_port(), {});
    EXPECT_EQ(link.exchange(kReadTemp, 0.2, "📥 "), kTempReply);
    EXPECT_EQ(lines, (std::vector<std::string>{"📤 Отправлена команда: 010400080001B008", "📥 010402001978FA"}));
    link.close();
    EXPECT_FALSE(link.is_open());
}

// The command-line tool's regime: the exchange ends with the frame, long
// before its wait, and reports when the reply came.
TEST_F(ComPortTest, FrameEndExchangeEndsWithTheFrame) {
    SerialLink link;
    link.set_reply_wait(SerialLink::ReplyWait::FrameEnd);
    std::optional<SerialLink::ExchangeRecord> seen;
    link.set_observer([&](const SerialLink::ExchangeRecord& record) { seen = record; });
    link.open(com_port(), {});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link.exchange_quiet(kReadTemp, 3.0), kTempReply);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->check.ok());
    EXPECT_TRUE(seen->reply_time.has_value());
}

// An adapter pulled out (here: the terminal behind the port closed) reads as
// closed, and every call names the cause.
TEST(WindowsSerialPortUnplugged, ReadsAsClosedAndCallsFailWithTheCause) {
    const std::string name = env("TTR_TEST_HANGUP_COM_PORT");
    if (name.empty()) GTEST_SKIP() << "TTR_TEST_HANGUP_COM_PORT names no COM port with a hanging-up simulator";
    SerialPort port;
    port.open(name, {});
    port.write_all(kReadTemp);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (port.is_open() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(port.is_open());
    const std::function<void()> calls[] = {
        [&] { port.write_all({1}); },
        [&] { port.bytes_waiting(); },
        [&] { port.wait_readable(1ms); },
    };
    for (const auto& call : calls) EXPECT_NE(link_error(call).find("устройство отключено"), std::string::npos);
}

}  // namespace
}  // namespace ttr
