// A line that never goes quiet (the simulator babbles a byte every 50 ms):
// after a failed exchange the link waits for a quiet line only so long, so
// the operator's reads and "ОТКЛЮЧИТЬ" come back, also while the polling
// worker is the one waiting; once the noise ends, reads show values again.
#include <gtest/gtest.h>

#include <QLabel>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "modbus/registers.h"
#include "poll_fixture.h"

namespace ttr::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The link gives up waiting for quiet at the failed exchange's wait plus
// SerialLink::kQuietWaitExtra, then sends; the operator reads wait 0.5 s.
// The bound on one read after a failure is thus 0.5 + 1 + 0.5 = 2 s; the
// tests allow five times that, so that only a wait without end fails them.
constexpr auto kGenerousBound = 10s;

const QString kDropped = QStringLiteral("🗑️ Отброшены устаревшие байты: ");

class NoisyLine : public PollFixture {
protected:
    void SetUp() override {
        PollFixture::SetUp();
        if (HasFatalFailure()) return;
        sim->set_input(ireg::INT_TEMP, 31);
        // Should the link wait without end, the noise ends after a while, so
        // that the test fails on its bound instead of hanging.
        watchdog_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!done_.wait_for(lock, 30s, [this] { return finished_; })) sim->stop_babbling();
        });
    }
    void TearDown() override {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        if (watchdog_.joinable()) watchdog_.join();
        PollFixture::TearDown();
    }

    // The device babbles from the first request for this input register on,
    // and does not answer that request.
    void babble_from(int reg) { sim->add_fault({sim::fault::Babble{50ms}, fn::kReadInput, reg, 0, 1}); }

    template <class F>
    static Clock::duration timed(F&& f) {
        const auto start = Clock::now();
        f();
        return Clock::now() - start;
    }

    // The index of the first message from `from` on that starts with
    // `prefix`; -1 when there is none.
    int first_starting(const QString& prefix, int from = 0) const {
        const QStringList log = log_messages();
        for (int i = from; i < log.size(); ++i) {
            if (log[i].startsWith(prefix)) return i;
        }
        return -1;
    }

private:
    std::thread watchdog_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
};

TEST_F(NoisyLine, AReadAfterAFailureReturnsAndTheNextQuietOneShowsItsValue) {
    babble_from(ireg::INT_TEMP);
    app->read_temperature();  // noise instead of the answer
    ASSERT_TRUE(sim->wait_for(sim::Direction::Received, 1, 5s));
    ASSERT_EQ(sim->received()[0].handling, sim::Handling::Babbling);
    EXPECT_NE(app->widgets().temp_value_label->text(), QStringLiteral("31 °C"));

    // The line never goes quiet: the read waits its bound, drops the noise
    // and asks all the same.
    const int from = log_count();
    EXPECT_LT(timed([&] { app->read_temperature(); }), kGenerousBound);
    EXPECT_GE(first_starting(kDropped + QStringLiteral("FF"), from), 0) << log_since(from).join('\n').toStdString();
    EXPECT_TRUE(sim->wait_for(sim::Direction::Received, 2, 5s));

    // Once the noise ends, the next read has the line to itself.
    sim->stop_babbling();
    const int quiet_from = log_count();
    app->read_temperature();
    EXPECT_TRUE(log_since(quiet_from).contains(QStringLiteral("🌡️ Температура реле: 31 °C")))
        << log_since(quiet_from).join('\n').toStdString();
    EXPECT_EQ(app->widgets().temp_value_label->text(), QStringLiteral("31 °C"));
}

// The first operator read of the pass (protection temperature) starts the
// noise; the next one (internal mask) then waits for a quiet line, logging
// each byte it drops. "ОТКЛЮЧИТЬ" meanwhile waits for that read alone.
TEST_F(NoisyLine, DisconnectingWhileTheWorkerWaitsForQuietEndsWithinTheBound) {
    babble_from(ireg::INT_TEMP_OFF);
    tick(QStringLiteral("0.5"));
    const QString asking = QStringLiteral("🎭 Запрос маски внутренней с параметрами");
    ASSERT_TRUE(pump_until(
        [&] {
            const int at = first_starting(asking);
            return at >= 0 && first_starting(kDropped, at) >= 0;
        },
        30s))
        << log_messages().join('\n').toStdString();

    EXPECT_LT(timed([&] { app->widgets().disconnect_btn->click(); }), kGenerousBound);
    EXPECT_EQ(app->widgets().status_text->text(), QStringLiteral("НЕ ПОДКЛЮЧЕНО"));
    EXPECT_TRUE(log_messages().contains(QStringLiteral("📴 Соединение разорвано")));
    ASSERT_TRUE(wait_worker_ended());
}

}  // namespace
}  // namespace ttr::testing
