// The census's default wait for one address: long enough for a reply at the
// line's speed, short enough that a whole census at 9600 baud stays under
// 20 s even with every address silent.
#include <gtest/gtest.h>

#include "device/census.h"

namespace ttr::device {
namespace {

Target at(const std::string& port, int baud) {
    Target t;
    t.port = port;
    t.line.baudrate = baud;
    return t;
}

TEST(CensusWait, CoversTheFramesAtTheLineSpeedAndKeepsACensusShort) {
    const struct {
        int baud;
        double frames_s;  // request and reply on the wire, 8N1
    } cases[] = {{1200, 0.125}, {9600, 0.015625}, {115200, 0.0013}};
    for (const auto& c : cases) {
        const double wait = census_timeout(at("/dev/ttyUSB0", c.baud));
        EXPECT_GT(wait, c.frames_s + 0.03) << c.baud;   // the device's delay and the adapter's latency on top
        EXPECT_LT(wait, c.frames_s + 0.05) << c.baud;
    }
    EXPECT_LT(kCensusTries * census_timeout(at("/dev/ttyUSB0", 9600)), 15.0);
    // Through a transparent serial server the network adds to it; a Modbus
    // TCP gateway answers each request itself, after its own time-out at
    // worst, and that answer is waited for.
    EXPECT_GT(census_timeout(at("rtuovertcp://127.0.0.1:1502", 9600)),
              census_timeout(at("/dev/ttyUSB0", 9600)) + 0.04);
    EXPECT_GE(census_timeout(at("tcp://127.0.0.1:1502", 9600)), 1.0);
}

}  // namespace
}  // namespace ttr::device
