// The stop request of "the current worker" of a kind that may be restarted
// while its predecessor is still finishing (polling).
//
// Each worker gets a stop token of its own and tests only that one. Raising
// this request stops the current worker's token; lowering it stops that
// token too and hands out a fresh one, so lowering for a new worker can
// never let an earlier worker run on. A worker's waits end as soon as its
// token is stopped (a condition variable woken through the token).
#pragma once

#include <mutex>
#include <stop_token>

namespace ttr {

class StopRequest {
public:
    using Flag = std::stop_token;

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
        return source_.stop_requested();
    }

    void raise() {
        std::lock_guard lock(mutex_);
        source_.request_stop();
    }

    // Raises the current request, then makes a fresh lowered one current and
    // returns its token: the one for the worker about to start.
    Flag renew() {
        std::lock_guard lock(mutex_);
        source_.request_stop();
        source_ = std::stop_source();
        return source_.get_token();
    }

private:
    mutable std::mutex mutex_;  //!< Protects source_ (which source, not its state)
    std::stop_source source_;
};

}  // namespace ttr
