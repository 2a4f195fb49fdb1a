// The connection a worker belongs to: its uses run only while that
// connection is current, beginning the next one waits for the use under way
// alone, however busy the worker, and asking which one is current never
// waits for a use.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/connection_number.h"

namespace ttr {
namespace {

using namespace std::chrono_literals;

TEST(ConnectionNumber, UsesRunOnlyOnTheirOwnConnection) {
    ConnectionNumber numbers;
    const auto first = numbers.current();
    int runs = 0;
    EXPECT_TRUE(numbers.while_current(first, [&] { ++runs; }));
    numbers.begin_next([] {});
    EXPECT_NE(numbers.current(), first);
    EXPECT_FALSE(numbers.while_current(first, [&] { ++runs; }));
    EXPECT_TRUE(numbers.while_current(numbers.current(), [&] { ++runs; }));
    EXPECT_EQ(runs, 2);

    // A change that fails begins nothing: the connection stays current.
    const auto second = numbers.current();
    EXPECT_THROW(numbers.begin_next([] { throw std::runtime_error("no port"); }), std::runtime_error);
    EXPECT_EQ(numbers.current(), second);
    EXPECT_TRUE(numbers.while_current(second, [&] { ++runs; }));
}

// A use holds its exchange for the whole wait for a reply; the GUI thread,
// asking for the current number as it starts a worker, must not wait for it.
TEST(ConnectionNumber, AskingDoesNotWaitForAUseUnderWay) {
    auto numbers = std::make_shared<ConnectionNumber>();
    const auto mine = numbers->current();
    auto in_use = std::make_shared<std::promise<void>>();
    auto let_go = std::make_shared<std::promise<void>>();
    std::future<void> in_use_future = in_use->get_future();
    std::thread([numbers, mine, in_use, let_go_future = let_go->get_future().share()] {
        numbers->while_current(mine, [&] {
            in_use->set_value();
            let_go_future.wait();
        });
    }).detach();
    in_use_future.wait();

    // On a thread of its own, so that a failure does not hang the test.
    auto asked = std::make_shared<std::promise<ConnectionNumber::Number>>();
    std::future<ConnectionNumber::Number> answer = asked->get_future();
    std::thread([numbers, asked] { asked->set_value(numbers->current()); }).detach();
    EXPECT_TRUE(answer.wait_for(30s) == std::future_status::ready) << "current() waited for the use under way";
    let_go->set_value();
    EXPECT_EQ(answer.get(), mine);
}

// Runs the calling thread on this processor only.
void pin_to(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
}

int some_processor() {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ::sched_getaffinity(0, sizeof mine, &mine);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &mine)) return cpu;
    }
    return 0;
}

// A worker that starts each use (50 ms) the moment the last one ends, and
// the GUI thread of a busy machine: both on one processor, the GUI thread at
// the lowest priority (nice 19), so that waking it never preempts the
// worker. On a plain mutex the worker then takes the lock again every time
// before the woken thread runs, and the next connection waits until the
// worker gives up (here after 100 uses, 5 s).
TEST(ConnectionNumber, TheNextConnectionWaitsForTheUseUnderWayAlone) {
    const int cpu = some_processor();
    ConnectionNumber numbers;
    const auto mine = numbers.current();
    std::atomic<bool> asked{false};
    std::atomic<int> begun_after_asking{0};
    std::promise<void> first_use;
    auto worker = std::async(std::launch::async, [&] {
        pin_to(cpu);
        for (int use = 0; use < 100; ++use) {
            const bool ran = numbers.while_current(mine, [&] {
                if (asked) ++begun_after_asking;
                if (use == 0) first_use.set_value();
                std::this_thread::sleep_for(50ms);
            });
            if (!ran) return;
        }
    });
    first_use.get_future().wait();
    auto next = std::async(std::launch::async, [&] {
        pin_to(cpu);
        if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19) != 0) return false;
        asked = true;
        numbers.begin_next([] {});
        return true;
    });
    ASSERT_EQ(next.wait_for(30s), std::future_status::ready);
    if (!next.get()) GTEST_SKIP() << "a thread's priority cannot be lowered here";
    // The use under way and, should the worker run between `asked` and the
    // request, one or two more.
    EXPECT_LE(begun_after_asking.load(), 3);
    EXPECT_EQ(worker.wait_for(30s), std::future_status::ready);
}

}  // namespace
}  // namespace ttr
