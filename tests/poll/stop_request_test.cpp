// The current worker's stop request: a new worker's fresh flag never lets an
// earlier worker run on.
#include <gtest/gtest.h>

#include "core/stop_request.h"

namespace ttr {
namespace {

TEST(StopRequest, RenewingRaisesTheEarlierFlagAndHandsOutALoweredOne) {
    StopRequest stop;
    const StopRequest::Flag first = stop.renew();
    EXPECT_FALSE(first->load());
    EXPECT_FALSE(stop);

    const StopRequest::Flag second = stop.renew();
    EXPECT_TRUE(first->load());
    EXPECT_FALSE(second->load());
    EXPECT_FALSE(stop);

    // Lowering, as a restart does, keeps the earlier worker stopped.
    stop = false;
    EXPECT_TRUE(first->load());
    EXPECT_TRUE(second->load());
    EXPECT_FALSE(stop);
}

TEST(StopRequest, RaisingReachesOnlyTheCurrentWorker) {
    StopRequest stop;
    const StopRequest::Flag first = stop.renew();
    stop = true;  // as disconnecting does
    EXPECT_TRUE(first->load());
    EXPECT_TRUE(stop);

    const StopRequest::Flag second = stop.renew();
    EXPECT_FALSE(second->load());
    stop.raise();
    EXPECT_TRUE(second->load());
    EXPECT_TRUE(stop.load());
}

}  // namespace
}  // namespace ttr
