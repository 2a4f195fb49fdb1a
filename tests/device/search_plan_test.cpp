// The plans of the search: on a serial port both orders try each of the
// 7650 (settings, address) pairs once, the fast one the likeliest first; a
// gateway gets the addresses only. And the searches' stop requests.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "device/search.h"

namespace ttr::device {
namespace {

using Try = std::tuple<int, StopBits, Parity, int>;

std::vector<Try> tries_of(const std::vector<SearchSegment>& plan) {
    std::vector<Try> tries;
    for (const auto& s : plan) {
        for (int a = s.first_address; a <= s.last_address; ++a) tries.emplace_back(s.baudrate, s.stop_bits, s.parity, a);
    }
    return tries;
}

TEST(SearchPlan, EachOrderCoversEveryTryOnce) {
    for (const bool fast : {false, true}) {
        const auto tries = tries_of(search_plan(fast));
        EXPECT_EQ(tries.size(), static_cast<std::size_t>(kSearchTries)) << fast;
        EXPECT_EQ(std::set<Try>(tries.begin(), tries.end()).size(), static_cast<std::size_t>(kSearchTries)) << fast;
        for (const auto& t : tries) {
            ASSERT_GE(std::get<3>(t), 1);
            ASSERT_LE(std::get<3>(t), 255);
        }
    }
}

TEST(SearchPlan, TheWindowsOrderBaudRateOutermostAddressesInnermost) {
    const auto plan = search_plan(false);
    ASSERT_EQ(plan.size(), 30u);
    EXPECT_EQ(std::tie(plan[0].baudrate, plan[0].stop_bits, plan[0].parity), std::make_tuple(9600, StopBits::One, Parity::None));
    EXPECT_EQ(std::tie(plan[1].baudrate, plan[1].stop_bits, plan[1].parity), std::make_tuple(9600, StopBits::One, Parity::Even));
    EXPECT_EQ(std::tie(plan[3].baudrate, plan[3].stop_bits, plan[3].parity), std::make_tuple(9600, StopBits::Two, Parity::None));
    EXPECT_EQ(plan[6].baudrate, 19200);
    EXPECT_EQ(plan[29].baudrate, 115200);
    for (const auto& s : plan) EXPECT_EQ(std::tie(s.first_address, s.last_address), std::make_tuple(1, 255));
}

TEST(SearchPlan, FastTriesFactorySettingsThenOtherRatesThenTheRestLowAddressesFirst) {
    const auto plan = search_plan(true);
    ASSERT_EQ(plan.size(), 60u);
    const int rates[] = {9600, 19200, 38400, 57600, 115200};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(std::tie(plan[i].baudrate, plan[i].stop_bits, plan[i].parity),
                  std::make_tuple(rates[i], StopBits::One, Parity::None));
    }
    EXPECT_EQ(std::tie(plan[5].baudrate, plan[5].stop_bits, plan[5].parity), std::make_tuple(9600, StopBits::One, Parity::Even));
    for (int i = 0; i < 30; ++i) EXPECT_EQ(std::tie(plan[i].first_address, plan[i].last_address), std::make_tuple(1, 10));
    for (int i = 30; i < 60; ++i) {
        EXPECT_EQ(std::tie(plan[i].first_address, plan[i].last_address), std::make_tuple(11, 255));
        EXPECT_EQ(std::tie(plan[i].baudrate, plan[i].stop_bits, plan[i].parity),
                  std::tie(plan[i - 30].baudrate, plan[i - 30].stop_bits, plan[i - 30].parity));
    }
}

// A gateway's serial side has settings of its own: only the addresses are
// swept, once, at the settings as they stand, whatever the order asked for.
TEST(SearchPlan, AGatewaySweepsAddressesOnlyAtTheStandingSettings) {
    const LineSettings standing{19200, Parity::Even, StopBits::Two, 0.3};
    for (const char* port : {"tcp://127.0.0.1:1502", "TCP://plc-gw", "rtuovertcp://10.0.0.5:4001"}) {
        for (const bool fast : {false, true}) {
            SCOPED_TRACE(std::string(port) + (fast ? " fast" : ""));
            const auto plan = search_plan(port, fast, standing);
            ASSERT_EQ(plan.size(), 1u);
            EXPECT_EQ(std::tie(plan[0].baudrate, plan[0].stop_bits, plan[0].parity, plan[0].first_address,
                               plan[0].last_address),
                      std::make_tuple(19200, StopBits::Two, Parity::Even, 1, 255));
            EXPECT_EQ(plan_tries(plan), 255);
        }
    }
    for (const char* port : {"/dev/ttyUSB0", "COM3", "/dev/serial/by-id/usb-tcp-adapter"}) {
        for (const bool fast : {false, true}) {
            const auto plan = search_plan(port, fast, standing);
            EXPECT_EQ(tries_of(plan), tries_of(search_plan(fast))) << port << fast;
            EXPECT_EQ(plan_tries(plan), kSearchTries) << port;
        }
    }
}

// Each search has its own stop request: starting the next one never lowers
// the request of one still finishing its try, and its number tells its
// reports from the next one's.
TEST(SearchTurns, ANewSearchNeverRevivesTheOneBefore) {
    SearchTurns turns;
    const SearchTurns::Turn first = turns.begin();
    EXPECT_FALSE(first.stopped());
    EXPECT_TRUE(turns.is_current(first.number));
    turns = true;
    EXPECT_TRUE(first.stopped());
    EXPECT_TRUE(turns.load());

    const SearchTurns::Turn second = turns.begin();
    EXPECT_TRUE(first.stopped());
    EXPECT_FALSE(second.stopped());
    EXPECT_FALSE(turns.load());
    EXPECT_FALSE(turns.is_current(first.number));
    EXPECT_TRUE(turns.is_current(second.number));

    // A third begins while the second was never stopped: the second stops.
    const SearchTurns::Turn third = turns.begin();
    EXPECT_TRUE(second.stopped());
    EXPECT_FALSE(third.stopped());
    turns.raise();
    EXPECT_TRUE(third.stopped());
}

}  // namespace
}  // namespace ttr::device
