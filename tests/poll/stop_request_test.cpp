// The current worker's stop request: a new worker's fresh flag never lets an
// earlier worker run on, and a worker's wait between passes, however long,
// ends when its request is raised.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "core/stop_request.h"
#include "poll/poller.h"

namespace ttr {
namespace {

using namespace std::chrono_literals;

TEST(StopRequest, RenewingRaisesTheEarlierFlagAndHandsOutALoweredOne) {
    StopRequest stop;
    const StopRequest::Flag first = stop.renew();
    EXPECT_FALSE(first.stop_requested());
    EXPECT_FALSE(stop);

    const StopRequest::Flag second = stop.renew();
    EXPECT_TRUE(first.stop_requested());
    EXPECT_FALSE(second.stop_requested());
    EXPECT_FALSE(stop);

    // Lowering, as a restart does, keeps the earlier worker stopped.
    stop = false;
    EXPECT_TRUE(first.stop_requested());
    EXPECT_TRUE(second.stop_requested());
    EXPECT_FALSE(stop);
}

TEST(StopRequest, RaisingReachesOnlyTheCurrentWorker) {
    StopRequest stop;
    const StopRequest::Flag first = stop.renew();
    stop = true;  // as disconnecting does
    EXPECT_TRUE(first.stop_requested());
    EXPECT_TRUE(stop);

    const StopRequest::Flag second = stop.renew();
    EXPECT_FALSE(second.stop_requested());
    stop.raise();
    EXPECT_TRUE(second.stop_requested());
    EXPECT_TRUE(stop.load());
}

// On its own thread, which keeps what it uses: a wait that never ends fails
// the test instead of hanging it.
TEST(StopRequest, EndsTheRealWaitBetweenPasses) {
    const std::shared_ptr<Sleeper> sleeper = real_sleeper();
    for (const double seconds : {60.0, 1e9}) {
        const auto length = std::chrono::duration_cast<Sleeper::Clock::duration>(std::chrono::duration<double>(seconds));
        for (const bool raised_before : {false, true}) {
            SCOPED_TRACE(testing::Message() << seconds << " s, raised before: " << raised_before);
            StopRequest stop;
            const StopRequest::Flag mine = stop.renew();
            if (raised_before) stop.raise();
            auto waiting = std::make_shared<std::promise<void>>();
            auto ended = std::make_shared<std::promise<void>>();
            std::future<void> ended_future = ended->get_future();
            std::future<void> waiting_future = waiting->get_future();
            std::thread([sleeper, mine, length, waiting, ended] {
                waiting->set_value();
                sleeper->wait_for(length, mine);
                ended->set_value();
            }).detach();
            waiting_future.wait();
            stop.raise();
            EXPECT_TRUE(ended_future.wait_for(30s) == std::future_status::ready) << "the wait ran on past its stop";
        }
    }
}

}  // namespace
}  // namespace ttr
