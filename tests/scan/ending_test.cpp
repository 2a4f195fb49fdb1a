// Closing the window while the search thread runs.
#include <chrono>

#include "child_process.h"
#include "device_fixture.h"

namespace ttr::testing {
namespace {

using SearchEnding = DeviceFixture;  // only for its application object

TEST_F(SearchEnding, ClosingTheWindowDuringASweepEndsAtOnceWithZero) {
    ChildProcess probe(TTR_SCAN_ENDING_PROBE_EXE, {{}, {{"QT_QPA_PLATFORM", "offscreen"}}, {}});
    ASSERT_TRUE(probe.started());
    // A sweep of 7650 tries of 0.5 s: an ending that waited for it would hang here.
    ASSERT_TRUE(probe.wait(std::chrono::seconds(20))) << "still running: closing waited for the search";
    EXPECT_TRUE(probe.exited_normally()) << probe.err();
    EXPECT_EQ(probe.exit_code(), 0) << probe.err();
    EXPECT_NE(probe.out().find("probe: search running"), std::string::npos) << probe.out();
}

}  // namespace
}  // namespace ttr::testing
