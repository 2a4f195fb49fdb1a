#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/gui_task_queue.h"
#include "qt_test_app.h"

namespace ttr {
namespace {

using namespace std::chrono_literals;

// The queue on a clock the test moves by hand, so that "less than 100 ms
// later" holds however busy the machine is.
class GuiTaskQueueTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensure_qt_application(); }

    void at(int ms) { now_ms = ms; }
    std::function<void()> record(std::string name) {
        return [this, name = std::move(name)] {
            std::lock_guard lock(mutex);
            ran.push_back(name);
        };
    }
    std::vector<std::string> ran_so_far() {
        std::lock_guard lock(mutex);
        return ran;
    }
    bool ran_count(std::size_t n) {
        return testing::pump_until([&] { return ran_so_far().size() >= n; });
    }

    std::atomic<int> now_ms{0};
    GuiTaskQueue queue{[this] { return GuiTaskQueue::Clock::time_point(std::chrono::milliseconds(now_ms.load())); }};
    std::mutex mutex;
    std::vector<std::string> ran;
};

TEST_F(GuiTaskQueueTest, LaterPostWithShorterDelayRunsFirst) {
    at(1000);
    queue.post(record("100 ms from the GUI thread"), 100);
    at(1099);  // less than 100 ms later another thread posts with delay 0
    std::thread([&] { queue.post(record("0 ms from a worker"), 0); }).join();
    ASSERT_TRUE(ran_count(1));
    at(2000);
    ASSERT_TRUE(ran_count(2));
    EXPECT_EQ(ran_so_far(), (std::vector<std::string>{"0 ms from a worker", "100 ms from the GUI thread"}));
}

TEST_F(GuiTaskQueueTest, NothingRunsBeforeItsDueTime) {
    at(0);
    queue.post(record("due at 100"), 100);
    testing::pump_for(30);
    at(99);
    testing::pump_for(30);
    EXPECT_TRUE(ran_so_far().empty());
    at(100);
    EXPECT_TRUE(ran_count(1));
}

TEST_F(GuiTaskQueueTest, EqualDueTimesRunInPostingOrder) {
    at(500);
    std::vector<std::string> expected;
    // Two workers post in turn; the clock stands still, so every task falls
    // due at once and the order of posting decides.
    for (int round = 0; round < 50; ++round) {
        for (const char* who : {"a", "b"}) {
            const std::string name = who + std::to_string(round);
            std::thread([&, name] { queue.post(record(name)); }).join();
            expected.push_back(name);
        }
    }
    queue.post(record("gui"));
    expected.push_back("gui");
    ASSERT_TRUE(ran_count(expected.size()));
    EXPECT_EQ(ran_so_far(), expected);
}

TEST_F(GuiTaskQueueTest, TasksRunOnTheGuiThread) {
    QThread* ran_on = nullptr;
    std::thread([&] { queue.post([&] { ran_on = QThread::currentThread(); }); }).join();
    ASSERT_TRUE(testing::pump_until([&] { return ran_on != nullptr; }));
    EXPECT_EQ(ran_on, QCoreApplication::instance()->thread());
}

TEST_F(GuiTaskQueueTest, PostingDoesNotWaitForABusyGuiThread) {
    std::atomic<bool> posted{false};
    bool seen_while_busy = false;
    // A GUI task that keeps the GUI thread busy until the worker's post has
    // returned: a post that waited for the GUI thread would never return.
    queue.post([&] {
        std::thread worker([&] {
            queue.post(record("from the worker"));
            posted = true;
        });
        for (int i = 0; i < 10000 && !posted; ++i) std::this_thread::sleep_for(1ms);
        seen_while_busy = posted;
        worker.join();
    });
    ASSERT_TRUE(ran_count(1));
    EXPECT_TRUE(seen_while_busy);
}

TEST_F(GuiTaskQueueTest, AfterCloseNothingRunsAndPostingIsIgnored) {
    queue.post(record("pending at close"), 0);
    queue.close();
    std::thread([&] { queue.post(record("after close"), 0); }).join();
    queue.post(record("after close, GUI thread"), 0);
    testing::pump_for(30);
    EXPECT_TRUE(ran_so_far().empty());
    EXPECT_EQ(queue.pending(), 0u);
}

TEST_F(GuiTaskQueueTest, AFailingTaskDoesNotStopTheOthers) {
    queue.post([] { throw std::runtime_error("boom"); });
    queue.post(record("next"));
    EXPECT_TRUE(ran_count(1));
}

TEST_F(GuiTaskQueueTest, TasksPostedByATaskRunAfterIt) {
    queue.post([&] {
        record("outer")();
        queue.post(record("inner"));
    });
    queue.post(record("second"));
    ASSERT_TRUE(ran_count(3));
    EXPECT_EQ(ran_so_far(), (std::vector<std::string>{"outer", "second", "inner"}));
}

}  // namespace
}  // namespace ttr
