// A new interval, or switching polling off and on, takes effect at once
// whatever the old interval: the earlier worker's pass runs to its end, its
// wait ends at its stop request, and the new worker's first pass follows.
// The two never exchange at the same time. The waits here are the real ones
// (60 s or 1e9 s really waited); the pauses within a pass return at once.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <utility>
#include <vector>

#include "modbus/registers.h"
#include "poll_fixture.h"

namespace ttr::testing {
namespace {

using namespace std::chrono_literals;


// Real clock, real sleeps and real waits between passes; only the pauses
// within a pass return at once, except one that the test may hold.
class RealWaits final : public Sleeper {
public:
    Clock::time_point now() override { return Clock::now(); }
    void sleep_for(Clock::duration duration) override {
        if (duration != HeldSleeper::kPause) {
            real_->sleep_for(duration);  // not a pause: as real sleeps are
            return;
        }
        std::unique_lock lock(mutex_);
        if (++pauses_ != hold_at_) return;
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return let_go_; });
    }
    void wait_for(Clock::duration duration, std::stop_token stop) override {
        {
            std::lock_guard lock(mutex_);
            ++waits_;
        }
        real_->wait_for(duration, std::move(stop));
    }

    // ---- the test's side ----
    void hold_at(int pause) {
        std::lock_guard lock(mutex_);
        hold_at_ = pause;
    }
    bool held() const {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void let_go() {
        std::lock_guard lock(mutex_);
        let_go_ = true;
        changed_.notify_all();
    }
    int waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }

private:
    const std::shared_ptr<Sleeper> real_ = real_sleeper();
    mutable std::mutex mutex_;  //!< Protects all below
    std::condition_variable changed_;
    int pauses_ = 0;
    int hold_at_ = 0;
    bool held_ = false;
    bool let_go_ = false;
    int waits_ = 0;
};

enum class Action { Apply, Retick };

struct RestartCase {
    const char* name;
    const char* running;  // the interval polling runs at
    Action action;        // apply "1", or clear and tick "ВКЛ/ВЫКЛ" again
    bool during_pass;     // taken in the middle of the first pass, else in its wait
};

void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class Restart : public PollFixture, public ::testing::WithParamInterface<RestartCase> {
protected:
    void SetUp() override {
        PollFixture::SetUp();
        if (HasFatalFailure()) return;
        app->poller().set_sleeper(waits);
    }
    void TearDown() override {
        waits->let_go();
        // Off, and the worker's pass under way ended, before the window goes.
        if (app->widgets().auto_poll_var.get()) app->widgets().auto_poll_cb->click();
        EXPECT_TRUE(wait_worker_ended());
        PollFixture::TearDown();
    }

    std::vector<Request> requests(std::size_t first, std::size_t count) const {
        std::vector<Request> out;
        const auto frames = sim->received();
        for (std::size_t i = first; i < frames.size() && out.size() < count; ++i) {
            const Bytes& b = frames[i].bytes;
            out.push_back({b[1], b[2] << 8 | b[3]});
        }
        return out;
    }
    bool received_at_least(std::size_t count) {
        return pump_until([&] { return sim->received().size() >= count; }, 30s);
    }

    std::shared_ptr<RealWaits> waits = std::make_shared<RealWaits>();
};

TEST_P(Restart, TheNextPassFollowsTheOneUnderWay) {
    const RestartCase& c = GetParam();
    if (c.during_pass) waits->hold_at(2);  // after the second read of the first pass
    tick(QString::fromUtf8(c.running));
    if (c.during_pass) {
        ASSERT_TRUE(pump_until([&] { return waits->held(); }, 30s));
    } else {
        ASSERT_TRUE(pump_until([&] { return waits->waits() == 1; }, 30s));
    }

    if (c.action == Action::Apply) {
        app->widgets().poll_interval_var.set(QStringLiteral("1"));
        app->apply_polling_interval();
        ASSERT_TRUE(wait_logged(QStringLiteral("🔄 Запущен автоматический опрос данных (каждые 1.0 секунд)")));
    } else {
        app->widgets().auto_poll_cb->click();
        app->widgets().auto_poll_cb->click();
        ASSERT_TRUE(app->state().auto_polling_enabled.load());
    }
    if (c.during_pass) {
        // The new worker is started but leaves the link to the pass under way.
        pump(300ms);
        EXPECT_EQ(sim->received().size(), 2u);
        waits->let_go();
    }

    // The earlier pass whole, then at once the new worker's first request.
    ASSERT_TRUE(received_at_least(kPass.size() + 1));
    EXPECT_EQ(requests(0, kPass.size()), kPass);
    EXPECT_EQ(requests(kPass.size(), 1), std::vector<Request>{kPass.front()});
    // The new worker's first pass is whole too: nothing of the earlier one
    // came in between.
    ASSERT_TRUE(received_at_least(2 * kPass.size()));
    EXPECT_EQ(requests(kPass.size(), kPass.size()), kPass);
}

INSTANTIATE_TEST_SUITE_P(
    Polling, Restart,
    ::testing::Values(RestartCase{"apply_at_60_in_the_wait", "60", Action::Apply, false},
                      RestartCase{"apply_at_1e9_in_the_wait", "1e9", Action::Apply, false},
                      RestartCase{"retick_at_1e9_in_the_wait", "1e9", Action::Retick, false},
                      RestartCase{"apply_at_60_during_a_pass", "60", Action::Apply, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ttr::testing
