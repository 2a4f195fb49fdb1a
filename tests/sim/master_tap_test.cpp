// The simulator's master and tap: the steps it takes, the record it keeps,
// and a tap that hands over every byte in order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "device_simulator.h"
#include "master.h"
#include "modbus/registers.h"
#include "tap.h"

namespace {

using namespace std::chrono_literals;
using namespace ttr;
using namespace ttr::sim;

// A step reads function:address:register, with an optional count for a read and =value for a write
// with function 6. Without a count it is 1, so "4:7:8" reads one register and "3:1:4:4" reads
// four.
TEST(MasterSteps, ReadsAndWritesAsWritten) {
    const auto steps = parse_master_steps("4:7:8,3:1:4:4,6:1:7=1");
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].function, 4);
    EXPECT_EQ(steps[0].address, 7);
    EXPECT_EQ(steps[0].reg, 8);
    EXPECT_EQ(steps[0].count, 1);
    EXPECT_EQ(steps[1].count, 4);
    EXPECT_EQ(steps[2].function, 6);
    EXPECT_EQ(steps[2].count, 1);
    // Covers an unsupported function, addresses 0 and 256, a write without a value, a read with
    // one, counts outside 1 to 125 (the Modbus limit for one read), a missing field, a non-number
    // and a trailing comma.
    for (const char* bad : {"", "5:1:1", "4:0:8", "4:256:8", "6:1:7", "4:1:8=3", "4:1:8:0", "4:1:8:126", "4:1", "x:1:8",
                            "4:1:8,"}) {
        EXPECT_THROW(parse_master_steps(bad), std::invalid_argument) << bad;
    }
}

TEST(Tap, HandsOverEveryByteInOrder) {
    Tap tap;
    // Non-blocking, so a read after a poll that timed out returns at once and the loop can reach
    // its deadline.
    const int fd = ::open(tap.port_path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    Bytes sent;
    // Multiplying by 7 makes the bytes repeat only every 256, which does not line up with the
    // 100-byte chunks, so a lost or swapped chunk shows in the comparison. The total must stay a
    // multiple of 100, or the last put() would read past the end.
    for (int i = 0; i < 3000; ++i) sent.push_back(static_cast<std::uint8_t>(i * 7));
    for (std::size_t at = 0; at < sent.size(); at += 100) tap.put(sent.data() + at, 100);
    Bytes got;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 50);
        std::uint8_t buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) got.insert(got.end(), buf, buf + n);
    }
    ::close(fd);
    EXPECT_EQ(got, sent);
    EXPECT_TRUE(tap.wait_delivered(5s));  // counted once each write has returned
    EXPECT_EQ(tap.delivered(), sent.size());
    // The port was opened read-only, so bytes counted here could only be the terminal echoing what
    // the tap sent.
    EXPECT_EQ(tap.heard_back(), 0u);
}

TEST(Master, RecordsEachTransactionAsItWent) {
    DeviceSimulator bus;
    Tap tap;
    MasterOptions options;
    options.port = bus.port_path();
    options.line.timeout_s = 0.1;
    // The simulator's one device is at address 1, so the first step is answered and the second, to
    // address 9, runs into the timeout.
    options.steps = parse_master_steps("4:1:8,4:9:8");
    options.interval = 1ms;
    // The master gets a plain pointer. The tap is declared before it and so is destroyed after it.
    options.tap = &tap;
    Master master(options);
    // The master repeats its steps, so a fourth request means that the first round is over and
    // both its records are complete.
    ASSERT_TRUE(bus.wait_for(Direction::Received, 4, 10s));
    // Stopped before the records are taken, so that no further transaction reaches the tap while
    // its byte count is compared.
    master.stop();
    const auto records = master.records();
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(record_outcome(records[0]), "answered");
    EXPECT_EQ(record_outcome(records[1]), "no_reply");
    EXPECT_EQ(record_json(records[0]), "{\"address\":1,\"function\":4,\"register\":8,\"count\":1,\"outcome\":\"answered\","
                                       "\"request_hex\":\"010400080001B008\",\"reply_hex\":\"" +
                                           to_hex(records[0].reply) + "\"}");
    // The tap got the requests and the reply, nothing else.
    ASSERT_TRUE(tap.wait_delivered(5s));
    std::size_t expected = 0;
    // An answered step adds 8 request and 7 reply bytes, an unanswered one only its 8.
    for (const auto& r : records) expected += r.request.size() + r.reply.size();
    EXPECT_EQ(tap.put_count(), expected);
}

}  // namespace
