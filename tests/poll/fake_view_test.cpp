// Polling against views of its own, with no window: the check button and
// the interval through PollView, a pass's reads through PassReads.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "device_simulator.h"
#include "fake_services.h"
#include "modbus/registers.h"
#include "poll/poller.h"

namespace ttr {
namespace {

// Runs the poller against plain in-memory objects and a simulated device, then compares what it
// told them. The test sets the tick and the interval here as an operator would and calls
// toggle_auto_polling() itself, since changing these fields triggers nothing. When connected, that
// starts a worker whose reads land in the pass recorder, while the replacement sleeper skips the
// pauses and raises the stop flag at the first wait. The test reads the recorded lists after the
// worker has finished.
class FakePollView : public PollView {
public:
    bool polling_ticked() const override { return ticked; }
    void set_polling_ticked(bool t) override { ticked = t; }
    QString interval_text() const override { return interval; }
    void set_interval_text(const QString& text) override { interval = text; }
    void show_polling_title(const QString& text) override { title = text; }
    void show_polling_off_title() override { title = QStringLiteral("off"); }

    bool ticked = false;
    QString interval = QStringLiteral("3");
    QString title;
};

// Records from the worker's thread.
class FakePassReads : public PassReads {
public:
    // Only notes the name; no exchange with the device happens here.
    void logged_read(const Register& reg) override {
        std::lock_guard lock(mutex);
        logged.emplace_back(reg.name);
    }
    // Joins name, raw value and label text into one string, so a single comparison covers all
    // three: 12000 for VCC_MV becomes "VCC_MV=12000 12.0 В".
    void show_value(const Register& reg, int value, const QString& label_text) override {
        std::lock_guard lock(mutex);
        shown.push_back(std::string(reg.name) + "=" + std::to_string(value) + " " + label_text.toStdString());
    }
    ValueFeed* feed() override { return nullptr; }

    std::mutex mutex;
    std::vector<std::string> logged;
    std::vector<std::string> shown;
};

// No real pauses; the wait after the first pass ends polling.
class OnePass : public Sleeper {
public:
    explicit OnePass(AppState& state) : state_(state) {}
    Clock::time_point now() override { return now_; }
    void sleep_for(Clock::duration d) override { now_ += d; }
    void wait_for(Clock::duration d, std::stop_token /*stop*/) override {
        // The clock still moves by the full length, so time looks to the worker as if it had
        // really waited.
        now_ += d;
        state_.stop_polling.raise();
    }

private:
    AppState& state_;
    Clock::time_point now_{};
};

class PollingWithoutWindow : public ::testing::Test {
protected:
    // The tests look at state, view and reads after the poller has acted, so the context has to
    // reach these very members, not copies.
    PollContext ctx() { return {services.services(), state, view, reads}; }

    // Declared first and so destroyed last, after the state whose connection uses its port.
    sim::DeviceSimulator sim;
    testing::FakeServices services;
    AppState state;
    FakePollView view;
    FakePassReads reads;
};

TEST_F(PollingWithoutWindow, APassShowsTheQuietValuesAndLeavesTheOthersToTheLoggedReads) {
    state.serial_conn.open(sim.port_path(), {});
    // Without this flag polling would be switched on but no worker would start, as the other test
    // shows.
    state.is_connected = true;
    sim.set_input(ireg::VCC_MV, 12000);
    Poller poller(ctx(), std::make_shared<OnePass>(state));
    view.ticked = true;
    poller.toggle_auto_polling();
    EXPECT_EQ(view.title, QStringLiteral("Текущие значения (автообновление каждые 3.0 сек)"));
    ASSERT_TRUE(state.polling_thread);
    // The bound turns a stuck worker into a failure. Once it has finished, the lists can be read
    // without their mutex.
    ASSERT_TRUE(state.polling_thread->wait_finished(std::chrono::seconds(30)));

    std::vector<std::string> quiet;
    std::vector<std::string> logged;
    // Splits the pass by the quiet flag and keeps its order, so the comparisons below check the
    // sequence too.
    for (const Register* reg : kPassRegisters) (reg->quiet ? quiet : logged).emplace_back(reg->name);
    EXPECT_EQ(reads.logged, logged);
    ASSERT_EQ(reads.shown.size(), quiet.size());
    EXPECT_EQ(reads.shown[0], "INT_TEMP=25 25 °C");
    EXPECT_EQ(reads.shown[1], "VCC_MV=12000 12.0 В");
    EXPECT_EQ(reads.shown[2], "INPUT=0 ЗАКРЫТ");
    EXPECT_EQ(reads.shown[3], "NHWD_TIMEOUT_S=30 30");

    view.ticked = false;
    // The worker has already ended, so this covers only the switch-off itself: the title and the
    // flag.
    poller.toggle_auto_polling();
    EXPECT_EQ(view.title, QStringLiteral("off"));
    EXPECT_FALSE(state.auto_polling_enabled);
}

TEST_F(PollingWithoutWindow, ABadIntervalUnticksTheButtonAndATooShortOneIsRaised) {
    Poller poller(ctx(), std::make_shared<OnePass>(state));
    view.ticked = true;
    view.interval = QStringLiteral("abc");
    poller.toggle_auto_polling();
    EXPECT_FALSE(view.ticked);
    EXPECT_FALSE(state.auto_polling_enabled);
    EXPECT_EQ(services.boxes(), QStringList{QStringLiteral("Ошибка: Некорректное значение интервала")});

    // The refused interval cleared the tick, so it has to be set again.
    view.ticked = true;
    view.interval = QStringLiteral("0.1");
    poller.toggle_auto_polling();  // not connected: no worker
    EXPECT_TRUE(state.auto_polling_enabled);
    // The raised value is written back to the entry as well as stored: 0.1 becomes "0.5" and 0.5.
    EXPECT_EQ(view.interval, QStringLiteral("0.5"));
    EXPECT_DOUBLE_EQ(state.polling_interval.load(), 0.5);
    EXPECT_FALSE(state.polling_thread);
}

}  // namespace
}  // namespace ttr
