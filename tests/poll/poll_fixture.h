// A window connected to the simulated device, whose polling workers run on a
// held clock: the sleeps of a pass return at once and advance the clock by
// their length, and the wait after a pass holds the worker until the test
// lets it go or the worker's stop is requested. So a test sees pass by pass
// without waiting whole intervals.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <utility>
#include <vector>

#include "device_fixture.h"
#include "modbus/registers.h"
#include "poll/poller.h"

namespace ttr::testing {

class HeldSleeper : public Sleeper {
public:
    static constexpr Clock::duration kPause = std::chrono::milliseconds(200);

    Clock::time_point now() override {
        std::lock_guard lock(mutex_);
        return Clock::time_point{} + elapsed_;
    }

    void sleep_for(Clock::duration duration) override { sleep(duration, {}); }
    // A hold that the stop request ends counts as released.
    void wait_for(Clock::duration duration, std::stop_token stop) override { sleep(duration, std::move(stop)); }

    // ---- the test's side ----
    int held() const {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void release_one() {
        std::lock_guard lock(mutex_);
        ++released_;
        changed_.notify_all();
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Holds the worker also at this sleep (1-based), a pause within a pass.
    void hold_at(int sleep_number) {
        std::lock_guard lock(mutex_);
        hold_at_ = sleep_number;
    }
    void fail_next_sleep() {
        std::lock_guard lock(mutex_);
        fail_next_ = true;
    }
    // Every sleep so far, in seconds.
    std::vector<double> sleeps() const {
        std::lock_guard lock(mutex_);
        std::vector<double> out;
        for (auto d : sleeps_) out.push_back(std::chrono::duration<double>(d).count());
        return out;
    }
    // The sleeps that were not pauses (the waits after passes).
    std::vector<double> waits() const {
        std::vector<double> out;
        for (double s : sleeps()) {
            if (s != 0.2) out.push_back(s);
        }
        return out;
    }

private:
    void sleep(Clock::duration duration, std::stop_token stop) {
        std::unique_lock lock(mutex_);
        elapsed_ += duration;
        sleeps_.push_back(duration);
        if (fail_next_) {
            fail_next_ = false;
            throw std::runtime_error("часы остановились");
        }
        if (duration == kPause && static_cast<int>(sleeps_.size()) != hold_at_) return;
        const int ticket = ++held_;
        changed_.notify_all();
        changed_.wait(lock, stop, [this, ticket] { return open_ || released_ >= ticket; });
        released_ = std::max(released_, ticket);
    }

    mutable std::mutex mutex_;  //!< Protects all below
    std::condition_variable_any changed_;
    Clock::duration elapsed_{};
    std::vector<Clock::duration> sleeps_;
    int held_ = 0;
    int released_ = 0;
    bool open_ = false;
    bool fail_next_ = false;
    int hold_at_ = 0;
};

using Request = std::pair<int, int>;  // function, register

// The thirteen reads of a pass, in order.
inline const std::vector<Request> kPass = {
    {4, ireg::INT_TEMP},      {4, ireg::VCC_MV},       {3, hreg::INPUT},
    {4, ireg::INT_TEMP_OFF},  {4, ireg::SYS_STATUS},   {4, ireg::MB_ERROR_CNT},
    {4, ireg::INT_TEMP_ON},   {4, ireg::FUNC_STATUS},  {4, ireg::MB_LAST_ERROR},
    {3, hreg::NHWD_TIMEOUT_S}, {3, hreg::NHWD_SAFE_STATE}, {3, hreg::DO_MODE},
    {3, hreg::CMD},
};

class PollFixture : public DeviceFixture {
protected:
    // Connected at address 1, 9600 8N1 without the identification (tested
    // on its own), as the operator reads' tests do.
    void SetUp() override {
        DeviceFixture::SetUp();
        start();
        app->poller().set_sleeper(sleeper);
        app->state().serial_conn.open(sim->port_path(), {});
        app->state().is_connected = true;
        app->state().parity_text.set(QStringLiteral("Нет"));
        app->update_connection_status(true);
        clear_log_text();
    }
    void TearDown() override {
        sleeper->open();  // the app lets its workers end before it goes
        DeviceFixture::TearDown();
    }

    // Ticks "ВКЛ/ВЫКЛ" with this interval text as the operator would.
    void tick(const QString& interval) {
        app->widgets().poll_interval_var.set(interval);
        app->widgets().auto_poll_cb->click();
    }
    bool wait_held(int count) {
        return pump_until([&] { return sleeper->held() >= count; }, std::chrono::seconds(30));
    }
    bool wait_logged(const QString& line) {
        return pump_until([&] { return log_messages().contains(line); }, std::chrono::seconds(30));
    }
    // Runs every task posted so far (the GUI thread runs them in order).
    void drain() {
        bool done = false;
        app->services().post([&done] { done = true; });
        ASSERT_TRUE(pump_until([&] { return done; }, std::chrono::seconds(30)));
    }
    bool wait_worker_ended() {
        return pump_until([&] { return app->state().polling_thread && !app->state().polling_thread->running(); },
                          std::chrono::seconds(30));
    }

    std::shared_ptr<HeldSleeper> sleeper = std::make_shared<HeldSleeper>();
};

}  // namespace ttr::testing
