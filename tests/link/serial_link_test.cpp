// SerialLink against the simulator: the three exchanges with their log lines,
// stale bytes, the lock, and open/replace/close.
#include "link/serial_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "link/serial_port.h"
#include "device_simulator.h"
#include "modbus/registers.h"

namespace ttr {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string kSlavePrefix = "📥 Получен ответ от slave: ";
constexpr double kWait = 0.2;

const Bytes kReadTemp = create_modbus_command(1, fn::kReadInput, ireg::INT_TEMP, 1);
const Bytes kTempReply{0x01, 0x04, 0x02, 0x00, 0x19, 0x78, 0xFA};  // 25 °C
const Bytes kReadInput = create_modbus_command(1, fn::kReadHolding, hreg::INPUT, 1);

class SerialLinkTest : public ::testing::Test {
protected:
    void SetUp() override { link.open(sim.port_path(), {}); }

    // The simulator's record says a reply was written; the terminal hands it
    // to this side a moment later. Wait for it here.
    void wait_until_readable(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (link.bytes_waiting() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_GE(link.bytes_waiting(), count);
    }

    Lines lines() {
        std::lock_guard lock(mutex);
        return logged;
    }

    sim::DeviceSimulator sim;
    std::mutex mutex;  //!< guards logged
    Lines logged;
    SerialLink link{[this](const std::string& line) {
        std::lock_guard lock(mutex);
        logged.push_back(line);
    }};
};

TEST_F(SerialLinkTest, LoggedExchangeLogsCommandThenReply) {
    EXPECT_EQ(link.exchange(kReadTemp, kWait, kSlavePrefix), kTempReply);
    EXPECT_EQ(lines(), (Lines{"📤 Отправлена команда: 010400080001B008",
                              "📥 Получен ответ от slave: 010402001978FA"}));
}

TEST_F(SerialLinkTest, QuietExchangeAndWriteAndWaitLogNothing) {
    EXPECT_EQ(link.exchange_quiet(kReadTemp, kWait), kTempReply);
    const Bytes close_channel = create_modbus_command(1, fn::kWriteSingle, hreg::INPUT, 0);
    EXPECT_EQ(link.write_and_wait(close_channel, kWait), close_channel);  // the echo
    EXPECT_TRUE(lines().empty());
}

TEST_F(SerialLinkTest, EmptyReplyLogsOnlyTheCommand) {
    sim.add_fault({sim::fault::Silence{}});
    EXPECT_TRUE(link.exchange(kReadTemp, 0.1, kSlavePrefix).empty());
    EXPECT_EQ(lines(), (Lines{"📤 Отправлена команда: 010400080001B008"}));
}

TEST_F(SerialLinkTest, WaitIsSpentInFullHoweverEarlyTheReply) {
    const auto start = std::chrono::steady_clock::now();
    link.exchange_quiet(kReadTemp, 0.3);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

// A reply that came after its wait must not head the next reply: read as the
// channel state, "01 04 02 00 19 ..." would show 2048 and "ЗАКРЫТ".
TEST_F(SerialLinkTest, LateReplyIsDroppedAndLoggedAtTheNextLoggedExchange) {
    sim.set_holding(hreg::INPUT, 1);
    sim.add_fault({sim::fault::Late{500ms}, std::nullopt, ireg::INT_TEMP, 0, 1});
    EXPECT_TRUE(link.exchange(kReadTemp, 0.1, kSlavePrefix).empty());
    wait_until_readable(kTempReply.size());

    const Bytes reply = link.exchange(kReadInput, kWait, kSlavePrefix);
    const ReplyCheck check = check_reply(kReadInput, reply);
    EXPECT_EQ(check.kind, ReplyKind::Value);
    EXPECT_EQ(check.value, 1);
    EXPECT_EQ(lines(), (Lines{"📤 Отправлена команда: 010400080001B008",
                              "🗑️ Отброшены устаревшие байты: 010402001978FA",
                              "📤 Отправлена команда: " + to_hex(kReadInput), kSlavePrefix + to_hex(reply)}));
}

TEST_F(SerialLinkTest, QuietFormsDropALateReplySilently) {
    const Bytes open_channel = create_modbus_command(1, fn::kWriteSingle, hreg::INPUT, 1);
    const struct {
        const char* name;
        std::function<Bytes()> run;
        Bytes expected;
    } cases[] = {
        {"quiet exchange", [&] { return link.exchange_quiet(kReadTemp, kWait); }, kTempReply},
        {"write and wait", [&] { return link.write_and_wait(open_channel, kWait); }, open_channel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.add_fault({sim::fault::Late{500ms}, std::nullopt, ireg::INT_TEMP, 0, 1});
        EXPECT_TRUE(link.exchange_quiet(kReadTemp, 0.1).empty());
        wait_until_readable(kTempReply.size());
        EXPECT_EQ(c.run(), c.expected);
    }
    EXPECT_TRUE(lines().empty());
}

// A reply carries no register number. A device that answers late and then
// misses the next request (busy on its half-duplex line) would have its late
// answer taken as the next request's value unless the link waits for a quiet
// line after a failed exchange.
TEST_F(SerialLinkTest, AfterAFailedExchangeTheLateRestIsDroppedBeforeTheNextRequest) {
    const Bytes read_protection = create_modbus_command(1, fn::kReadInput, ireg::INT_TEMP_OFF, 1);
    const struct {
        const char* name;
        sim::Fault fault;
        Bytes late;  // what comes after the first exchange's wait
    } cases[] = {
        {"no reply in time", sim::fault::Late{750ms}, kTempReply},
        {"reply cut by a pause", sim::fault::Split{3, 700ms}, Bytes(kTempReply.begin() + 3, kTempReply.end())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(mutex);
            logged.clear();
        }
        sim.add_fault({c.fault, std::nullopt, ireg::INT_TEMP, 0, 1});
        sim.add_fault({sim::fault::Silence{}, std::nullopt, ireg::INT_TEMP_OFF, 0, 1});
        const Bytes first = link.exchange(kReadTemp, 0.5, kSlavePrefix);
        EXPECT_FALSE(check_reply(kReadTemp, first).ok());

        // Sent at once; the device misses it.
        EXPECT_TRUE(link.exchange(read_protection, 0.5, kSlavePrefix).empty());
        const Lines got = lines();
        EXPECT_NE(std::find(got.begin(), got.end(), "🗑️ Отброшены устаревшие байты: " + to_hex(c.late)), got.end());

        // And the device is read as before.
        EXPECT_EQ(parse_temperature_response(link.exchange(read_protection, 0.5, kSlavePrefix)),
                  sim.input(ireg::INT_TEMP_OFF));
        sim.clear_faults();
    }
}

TEST_F(SerialLinkTest, FailedWriteLeavesNoCommandLineAndPassesTheOsText) {
    sim.hang_up();
    try {
        link.exchange(kReadTemp, 0.1, kSlavePrefix);
        ADD_FAILURE() << "no LinkError";
    } catch (const LinkError& e) {
        EXPECT_EQ(std::string(e.what()), std::string("устройство отключено (") + std::strerror(EIO) + ")");
    }
    EXPECT_TRUE(lines().empty());
    EXPECT_FALSE(link.is_open());
}

TEST_F(SerialLinkTest, ExchangesFromTwoThreadsNeverOverlapOnTheWire) {
    // With a response delay, a request written during another exchange's wait
    // would reach the device before that exchange's reply. The wait is far
    // longer than the reply takes, so that a busy machine still gets every one.
    sim.set_timing({false, 5ms});
    auto run = [&](int reg, Bytes& expected, std::vector<Bytes>& got) {
        const Bytes request = create_modbus_command(1, fn::kReadInput, reg, 1);
        expected = sim::Slave(sim::DeviceSettings{}).answer(request).reply;
        for (int i = 0; i < 6; ++i) got.push_back(link.exchange_quiet(request, 0.25));
    };
    Bytes expected_a, expected_b;
    std::vector<Bytes> got_a, got_b;
    std::thread a([&] { run(ireg::INT_TEMP, expected_a, got_a); });
    std::thread b([&] { run(ireg::VCC_MV, expected_b, got_b); });
    a.join();
    b.join();

    for (const auto& reply : got_a) EXPECT_EQ(reply, expected_a);
    for (const auto& reply : got_b) EXPECT_EQ(reply, expected_b);
    // The link may have the last reply before the simulator has recorded it.
    ASSERT_TRUE(sim.wait_for(sim::Direction::Sent, 12, 5s));
    const auto frames = sim.frames();
    ASSERT_EQ(frames.size(), 24u);
    for (std::size_t i = 0; i < frames.size(); i += 2) {
        ASSERT_EQ(frames[i].direction, sim::Direction::Received) << i;
        ASSERT_EQ(frames[i + 1].direction, sim::Direction::Sent) << i + 1;
        EXPECT_TRUE(check_reply(frames[i].bytes, frames[i + 1].bytes).ok()) << i;
    }
}

TEST_F(SerialLinkTest, CloseWaitsForTheExchangeUnderWay) {
    Bytes reply;
    std::thread poller([&] { reply = link.exchange_quiet(kReadTemp, 0.3); });
    ASSERT_TRUE(sim.wait_for(sim::Direction::Received, 1, 5s));
    link.close();
    poller.join();
    EXPECT_EQ(reply, kTempReply);
    EXPECT_FALSE(link.is_open());
    EXPECT_TRUE(link.has_port());
}

TEST_F(SerialLinkTest, FailedOpenKeepsTheEarlierPort) {
    EXPECT_THROW(link.open("/dev/no-such-port", {}), LinkError);
    EXPECT_THROW(link.open(sim.port_path(), {}), LinkError);  // held by the link itself
    EXPECT_TRUE(link.is_open());
    EXPECT_EQ(link.exchange_quiet(kReadTemp, kWait), kTempReply);
}

TEST_F(SerialLinkTest, OpenReplacesAndClosesTheEarlierPort) {
    sim::DeviceSimulator other;
    other.set_input(ireg::INT_TEMP, 30);
    link.open(other.port_path(), {});
    EXPECT_EQ(parse_temperature_response(link.exchange_quiet(kReadTemp, kWait)), 30);
    SerialPort first;
    EXPECT_NO_THROW(first.open(sim.port_path(), {}));  // released by the link
}

TEST(SerialLinkWithoutPort, FailsLikeAClosedPort) {
    SerialLink link;
    EXPECT_FALSE(link.has_port());
    EXPECT_FALSE(link.is_open());
    EXPECT_THROW(link.exchange_quiet(kReadTemp, 0.0), LinkError);
    link.close();
}

}  // namespace
}  // namespace ttr
