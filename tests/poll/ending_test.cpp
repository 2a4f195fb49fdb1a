// Closing the window while a polling worker is in the middle of a pass ends
// the process at once with status 0.
#include <gtest/gtest.h>

#include <chrono>

#include "child_process.h"
#include "device_fixture.h"

namespace ttr::testing {
namespace {

class PollEnding : public DeviceFixture {};  // for its QApplication only

TEST_F(PollEnding, ClosingTheWindowDuringAPassExitsWithStatus0) {
    ChildProcess probe(TTR_POLL_ENDING_PROBE_EXE, {{}, {{"QT_QPA_PLATFORM", "offscreen"}}, {}});
    ASSERT_TRUE(probe.started());
    // The worker never leaves its pass: waiting for it would never end.
    ASSERT_TRUE(probe.wait(std::chrono::seconds(20))) << "still running: closing waited for the polling worker";
    EXPECT_TRUE(probe.exited_normally()) << probe.err();
    EXPECT_EQ(probe.exit_code(), 0) << probe.err();
    EXPECT_NE(probe.out().find("probe: polling on"), std::string::npos) << probe.out();
    EXPECT_NE(probe.out().find("probe: in a pass"), std::string::npos) << probe.out();
}

}  // namespace
}  // namespace ttr::testing
