// The stop request of "the current worker" of a kind that may be restarted
// while its predecessor is still finishing (polling).
//
// Each worker gets a flag of its own and tests only that one. Raising this
// request raises the current worker's flag; lowering it raises that flag too
// and hands out a fresh, lowered one, so lowering for a new worker can never
// let an earlier worker run on.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace ttr {

class StopRequest {
public:
    using Flag = std::shared_ptr<std::atomic<bool>>;

    StopRequest() = default;
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    // true: raise(); false: renew(), for a worker about to start.
    StopRequest& operator=(bool raised) {
        if (raised) {
            raise();
        } else {
            renew();
        }
        return *this;
    }
    operator bool() const { return load(); }
    bool load() const {
        std::lock_guard lock(mutex_);
        return flag_->load();
    }

    void raise() {
        std::lock_guard lock(mutex_);
        flag_->store(true);
    }

    // Raises the current flag, then makes a fresh lowered one current and
    // returns it: the flag for the worker about to start.
    Flag renew() {
        std::lock_guard lock(mutex_);
        flag_->store(true);
        flag_ = std::make_shared<std::atomic<bool>>(false);
        return flag_;
    }

private:
    mutable std::mutex mutex_;  //!< Protects flag_ (the pointer, not the flag)
    Flag flag_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace ttr
