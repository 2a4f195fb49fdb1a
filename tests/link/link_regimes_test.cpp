// The link's two waiting regimes, its bounded quiet wait and what it reports
// of each exchange.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "device_simulator.h"
#include "link/serial_link.h"
#include "modbus/registers.h"

namespace ttr {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Record = SerialLink::ExchangeRecord;

const Bytes kReadTemp = create_modbus_command(1, fn::kReadInput, ireg::INT_TEMP, 1);
const Bytes kWriteInput = create_modbus_command(1, fn::kWriteSingle, hreg::INPUT, 1);

TEST(ExpectedReplyLength, FollowsTheRequest) {
    const struct {
        Bytes request;
        std::optional<std::size_t> length;
    } cases[] = {
        {kReadTemp, 7},
        {create_modbus_command(1, fn::kReadHolding, 0, 2), 9},
        {create_modbus_command(1, fn::kReadHolding, 0, 125), 255},
        {kWriteInput, 8},
        {create_modbus_command(1, fn::kReadHolding, 0, 0), std::nullopt},    // no data reply is right
        {create_modbus_command(1, fn::kReadHolding, 0, 126), std::nullopt},  // more than a frame holds
        {Bytes{0x01, 0x03}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expected_reply_length(c.request), c.length) << to_hex(c.request);
    }
}

// Records every exchange the link reports.
struct Recorder {
    std::mutex mutex;  //!< guards records
    std::vector<Record> records;
    SerialLink::ExchangeObserver observer() {
        return [this](const Record& r) {
            std::lock_guard lock(mutex);
            records.push_back(r);
        };
    }
    std::vector<Record> all() {
        std::lock_guard lock(mutex);
        return records;
    }
};

class FrameEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim.set_timing({true, 20ms});
        link.set_reply_wait(SerialLink::ReplyWait::FrameEnd);
        link.set_observer(recorder.observer());
        link.open(sim.port_path(), {});
    }
    sim::DeviceSimulator sim;
    Recorder recorder;
    SerialLink link;
};

// A generous upper bound: a regime that spent the wait would take all of it.
constexpr double kLongWait = 5.0;

TEST_F(FrameEndTest, EndsAtTheFrameNotAtTheTimeOut) {
    const struct {
        const char* name;
        std::optional<sim::Fault> fault;
        Bytes request;
        ReplyKind kind;
    } cases[] = {
        {"read", std::nullopt, kReadTemp, ReplyKind::Value},
        {"write echo", std::nullopt, kWriteInput, ReplyKind::WriteEcho},
        {"exception", sim::fault::Exception{2}, kReadTemp, ReplyKind::Exception},
        {"split reply", sim::fault::Split{3, 100ms}, kReadTemp, ReplyKind::Value},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clear_faults();
        if (c.fault) sim.add_fault({*c.fault});
        const auto start = Clock::now();
        const Bytes reply = link.exchange_quiet(c.request, kLongWait);
        EXPECT_LT(Clock::now() - start, 2.5s);
        EXPECT_EQ(check_reply(c.request, reply).kind, c.kind) << to_hex(reply);
    }
}

TEST_F(FrameEndTest, SilentDeviceCostsTheWholeTimeOutAndNoMore) {
    sim.add_fault({sim::fault::Silence{}, std::nullopt, ireg::INT_TEMP, 0, 1});
    const auto start = Clock::now();
    EXPECT_TRUE(link.exchange_quiet(kReadTemp, 0.3).empty());
    EXPECT_GE(Clock::now() - start, 300ms);
    // The next request after a failure waits for a quiet line, then reads.
    EXPECT_EQ(parse_temperature_response(link.exchange_quiet(kReadTemp, 0.3)), sim.input(ireg::INT_TEMP));
}

TEST_F(FrameEndTest, KeepsTheLineSilentBetweenFrames) {
    // 3.5 characters of 10 bits at 1200 baud: 29 ms between a reply's last
    // byte and the next request's first.
    sim::DeviceSimulator slow({sim::DeviceSettings{1, 1200}, {true, 0ms}, {}, {}});
    LineSettings settings;
    settings.baudrate = 1200;
    link.open(slow.port_path(), settings);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(check_reply(kReadTemp, link.exchange_quiet(kReadTemp, 1.0)).ok());
    // The link may have the last reply before the simulator has recorded it.
    ASSERT_TRUE(slow.wait_for(sim::Direction::Sent, 3, 5s));
    const auto frames = slow.frames();
    ASSERT_EQ(frames.size(), 6u);
    for (std::size_t i = 2; i < frames.size(); i += 2) {
        // A sent frame is stamped just before its last byte is written, a
        // received one when its first byte is read: neither shortens the gap.
        EXPECT_GE(frames[i].time - frames[i - 1].time, 28ms) << i;
    }
}

TEST_F(FrameEndTest, ReportsEachExchange) {
    sim.add_fault({sim::fault::BadCrc{}, std::nullopt, ireg::INT_TEMP, 0, 1});
    link.exchange_quiet(kReadTemp, 1.0);  // bad CRC
    link.exchange_quiet(kReadTemp, 1.0);  // good
    const auto records = recorder.all();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].request, kReadTemp);
    EXPECT_EQ(records[0].check.kind, ReplyKind::BadCrc);
    EXPECT_EQ(records[1].check.kind, ReplyKind::Value);
    for (const auto& r : records) {
        ASSERT_TRUE(r.reply_time.has_value());
        // The device's delay plus 7 bytes at 9600 baud at the least.
        EXPECT_GE(*r.reply_time, 20ms + 7 * 1041us);
    }
}

// A "device" that says nothing but babbles a byte every 100 ms: a line that
// never goes quiet for a wait.
class BabblingLine : public ::testing::Test {
protected:
    void SetUp() override {
        char name[256] = {};
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        path = name;
        babbler = std::thread([this] {
            while (!stop) {
                const std::uint8_t noise = 0x55;
                (void)!::write(master, &noise, 1);
                std::this_thread::sleep_for(100ms);
            }
        });
        link.set_log([this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        });
        link.open(path, {});
    }
    void TearDown() override {
        stop = true;
        babbler.join();
        link.close();
        ::close(slave);
        ::close(master);
    }
    bool logged_a_drop() {
        std::lock_guard lock(mutex);
        for (const auto& l : lines) {
            if (l.rfind("🗑️ Отброшены устаревшие байты: ", 0) == 0) return true;
        }
        return false;
    }

    int master = -1, slave = -1;
    std::string path;
    std::atomic<bool> stop{false};
    std::thread babbler;
    std::mutex mutex;  //!< guards lines
    std::vector<std::string> lines;
    SerialLink link;
};

constexpr double kWait = 0.3;
// The quiet wait's own bound, then the exchange's wait, with room for a
// loaded machine; an unbounded wait would never end here.
constexpr auto kBound = std::chrono::duration<double>(2 * kWait) + SerialLink::kQuietWaitExtra + 3s;

TEST_F(BabblingLine, ExchangeAfterAFailureStillGoesOut) {
    link.exchange(kReadTemp, kWait, "📥 ");  // noise: no answer to this request
    const auto start = Clock::now();
    link.exchange(kReadTemp, kWait, "📥 ");
    EXPECT_LT(Clock::now() - start, kBound);
    EXPECT_TRUE(logged_a_drop());
}

TEST_F(BabblingLine, CloseDuringTheQuietWaitEndsWithinTheBound) {
    link.exchange_quiet(kReadTemp, kWait);
    std::atomic<bool> in_wait{false};
    std::thread worker([&] {
        in_wait = true;
        try {
            link.exchange_quiet(kReadTemp, kWait);
        } catch (const LinkError&) {
        }
    });
    while (!in_wait) std::this_thread::yield();
    std::this_thread::sleep_for(50ms);  // let it take the lock; either order must end
    const auto start = Clock::now();
    link.close();
    EXPECT_LT(Clock::now() - start, kBound);
    worker.join();
    EXPECT_FALSE(link.is_open());
}

}  // namespace
}  // namespace ttr
