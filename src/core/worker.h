// A background thread that never keeps the process alive: it is detached, and
// nobody on the GUI thread waits for it. It keeps itself alive while it runs,
// so a handle may be dropped at any time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace ttr {

class Worker {
public:
    static std::shared_ptr<Worker> start(std::function<void()> body) {
        auto worker = std::shared_ptr<Worker>(new Worker);
        std::thread([worker, body = std::move(body)] {
            try {
                body();
            } catch (...) {
                // A worker's failures are its own; none may end the process.
            }
            worker->finish();
        }).detach();
        return worker;
    }

    bool running() const {
        std::lock_guard lock(mutex_);
        return running_;
    }

    // For a worker that must follow an earlier one, and for tests.
    bool wait_finished(std::chrono::milliseconds timeout = std::chrono::hours(24)) const {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, timeout, [this] { return !running_; });
    }

private:
    Worker() = default;
    void finish() {
        std::lock_guard lock(mutex_);
        running_ = false;
        done_.notify_all();
    }

    mutable std::mutex mutex_;  //!< Protects running_
    mutable std::condition_variable done_;
    bool running_ = true;
};

}  // namespace ttr
