// Tasks handed to the GUI thread from any thread.
//
// Tasks run in order of due time (posting time plus delay) and, for equal due
// times, in posting order. QTimer::singleShot cannot give that: from a plain
// std::thread it has no event dispatcher to start on, and queued calls mixed
// with timers promise no order between a 0 ms and a 100 ms task. So the queue
// keeps its own heap and one timer on the GUI thread.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace ttr {

class GuiTaskQueue : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    using Task = std::function<void()>;
    using NowFn = std::function<Clock::time_point()>;

    // Create on the GUI thread. `now` is a test seam for the clock.
    explicit GuiTaskQueue(NowFn now = {}, QObject* parent = nullptr);
    ~GuiTaskQueue() override;

    // Any thread. Returns at once: it takes the queue's mutex only for the
    // push and never waits for the GUI thread. Does nothing once closed.
    void post(Task task, int delay_ms = 0);

    // The event loop has ended: drop what is pending, ignore later posts.
    void close();
    bool is_closed() const { return closed_.load(); }
    std::size_t pending() const;

private:
    struct Entry {
        Clock::time_point due;
        std::uint64_t seq;
        Task task;
    };
    // Heap order: the earliest (due, seq) on top.
    static bool later(const Entry& a, const Entry& b);

    void run_due();     // GUI thread
    void reschedule();  // GUI thread
    void on_wake();     // GUI thread
    bool on_own_thread() const;

    NowFn now_;
    mutable std::mutex mutex_;  //!< Protects heap_ and next_seq_
    std::vector<Entry> heap_;
    std::uint64_t next_seq_ = 0;
    std::atomic<bool> closed_{false};
    std::atomic<bool> wake_pending_{false};  //!< a wake-up byte is already in the pipe
    // On POSIX workers wake the GUI thread through a pipe rather than a Qt queued
    // call, so no worker ever enters Qt's event machinery.
    int wake_pipe_[2] = {-1, -1};
    QSocketNotifier* wake_notifier_ = nullptr;
    QTimer timer_;
};

}  // namespace ttr
