#include "core/gui_task_queue.h"

#include <QThread>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ttr {

namespace {

// The wake-up pipe is POSIX's: on Windows a QSocketNotifier watches sockets
// only, so there the queue wakes its thread with a queued call instead.
#ifdef Q_OS_UNIX
bool open_wake_pipe(int (&fds)[2]) { return ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0; }
void write_wake_byte(int fd) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(fd, &byte, 1);
}
void drain_wake_pipe(int fd) {
    char buffer[64];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}
void close_fd(int fd) { ::close(fd); }
#else
bool open_wake_pipe(int (&)[2]) { return false; }
void write_wake_byte(int) {}
void drain_wake_pipe(int) {}
void close_fd(int) {}
#endif

}  // namespace

GuiTaskQueue::GuiTaskQueue(NowFn now, QObject* parent)
    : QObject(parent), now_(now ? std::move(now) : NowFn([] { return Clock::now(); })) {
    timer_.setSingleShot(true);
    // A coarse timer may fire a 100 ms task several ms off; precise keeps the
    // wake-up close to the due time (run_due checks the clock anyway).
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &GuiTaskQueue::run_due);
    if (open_wake_pipe(wake_pipe_)) {
        wake_notifier_ = new QSocketNotifier(wake_pipe_[0], QSocketNotifier::Read, this);
        connect(wake_notifier_, &QSocketNotifier::activated, this, &GuiTaskQueue::on_wake);
    }
}

GuiTaskQueue::~GuiTaskQueue() {
    close();
    delete wake_notifier_;
    // Workers may still post after this; they find the queue closed first.
    for (int fd : wake_pipe_) {
        if (fd >= 0) close_fd(fd);
    }
}

bool GuiTaskQueue::later(const Entry& a, const Entry& b) {
    if (a.due != b.due) return a.due > b.due;
    return a.seq > b.seq;
}

bool GuiTaskQueue::on_own_thread() const { return QThread::currentThread() == thread(); }

void GuiTaskQueue::post(Task task, int delay_ms) {
    if (closed_.load() || !task) return;
    const auto due = now_() + std::chrono::milliseconds(std::max(0, delay_ms));
    {
        std::lock_guard lock(mutex_);
        heap_.push_back(Entry{due, next_seq_++, std::move(task)});
        std::push_heap(heap_.begin(), heap_.end(), later);
    }
    if (on_own_thread()) {
        reschedule();
        return;
    }
    // Wake the GUI thread once per batch of posts; writing never blocks (a
    // full pipe already holds a wake-up).
    if (!wake_pending_.exchange(true)) {
        if (wake_pipe_[1] >= 0) {
            write_wake_byte(wake_pipe_[1]);
        } else {
            QMetaObject::invokeMethod(this, &GuiTaskQueue::reschedule, Qt::QueuedConnection);
        }
    }
}

void GuiTaskQueue::on_wake() {
    drain_wake_pipe(wake_pipe_[0]);
    reschedule();
}

void GuiTaskQueue::close() {
    closed_.store(true);
    std::vector<Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(heap_);
    }
    if (on_own_thread()) timer_.stop();
    // `dropped` dies here, outside the lock: a task's captures may log.
}

std::size_t GuiTaskQueue::pending() const {
    std::lock_guard lock(mutex_);
    return heap_.size();
}

void GuiTaskQueue::run_due() {
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (closed_.load() || heap_.empty() || heap_.front().due > now_()) break;
            std::pop_heap(heap_.begin(), heap_.end(), later);
            task = std::move(heap_.back().task);
            heap_.pop_back();
        }
        // The lock is released: the task may post, log or open a dialog
        // (whose own event loop may run further tasks).
        try {
            task();
        } catch (...) {
            // Operations catch their own failures; a stray one must not
            // unwind through the event loop.
        }
    }
    reschedule();
}

void GuiTaskQueue::reschedule() {
    wake_pending_.store(false);
    std::chrono::milliseconds wait{-1};
    {
        std::lock_guard lock(mutex_);
        if (!closed_.load() && !heap_.empty()) {
            const auto left = heap_.front().due - now_();
            wait = std::max(std::chrono::milliseconds(0),
                            std::chrono::ceil<std::chrono::milliseconds>(left));
        }
    }
    if (wait.count() < 0) {
        timer_.stop();
    } else {
        timer_.start(static_cast<int>(std::min<long long>(wait.count(), 24LL * 3600 * 1000)));
    }
}

}  // namespace ttr
