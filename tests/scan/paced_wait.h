// Stands in for the search's wait after each request, so that a sweep runs at
// the simulator's pace instead of T per try. Call n of the wait belongs to
// the simulator's n-th received request. By default the wait returns once the
// simulator has taken the request and, if it answered, once the whole answer
// is readable on the tool's side: no answer is missed and no time is spent on
// silence. A test can hold the search at a call (to look at the window while
// the count stands still), let an answer come late, or wait for bytes of its
// choosing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "device_simulator.h"
#include "link/serial_port.h"
#include "scan/device_search.h"

namespace ttr::testing {

class PacedWait {
public:
    // follow_sim false: every call returns at once (holds still apply), for
    // sweeps that only need to run through.
    explicit PacedWait(sim::DeviceSimulator& sim, bool follow_sim = true) : sim_(sim), follow_(follow_sim) {}

    DeviceSearch::Sleeper sleeper() {
        return [this](Transport& link, double seconds) { wait(link, seconds); };
    }

    // The search stops in call `call` until release() (or 20 s).
    void hold_at(int call) {
        std::lock_guard lock(mutex_);
        holds_.insert(call);
    }
    // True once the search is held at `call`.
    bool held_at(int call, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return held_ == call; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = 0;
        released_ = true;
        changed_.notify_all();
    }
    // Call `call` returns without waiting for its answer: it comes late.
    void no_wait_for_answer_at(int call) {
        std::lock_guard lock(mutex_);
        late_.insert(call);
    }
    // The device takes `seconds` to answer: a call whose wait is shorter
    // returns once the device has taken its request, without its answer
    // (which comes late when the simulator's response delay is as long).
    void answer_after(double seconds) {
        std::lock_guard lock(mutex_);
        answer_after_ = seconds;
    }
    // Call `call` returns once `count` bytes are readable.
    void wait_for_bytes_at(int call, std::size_t count) {
        std::lock_guard lock(mutex_);
        bytes_at_[call] = count;
    }
    // A request that the simulator answered, sent by the test itself.
    void count_outside_exchange() {
        std::lock_guard lock(mutex_);
        ++calls_;
        ++answers_;
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    static constexpr auto kLimit = std::chrono::seconds(5);

    void wait_readable(Transport& link, std::size_t count, int call) {
        const auto end = std::chrono::steady_clock::now() + kLimit;
        while (link.bytes_waiting() < count) {
            if (std::chrono::steady_clock::now() >= end) {
                fail(call, std::to_string(count) + " bytes never became readable");
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    // A call that passes its limit would let the search go on one step out
    // of line with the simulator (the next try's discard may flush a request
    // it has not read yet), and every count after it would be one behind:
    // the test fails here, with what the simulator saw.
    void fail(int call, const std::string& what) {
        std::ostringstream out;
        out << "paced wait, call " << call << ": " << what << " within " << kLimit.count() << " s; the simulator's frames:";
        for (const sim::Frame& f : sim_.frames()) {
            out << "\n  " << (f.direction == sim::Direction::Received ? "received " : "sent     ") << to_hex(f.bytes)
                << (f.direction == sim::Direction::Received ? " (" + sim::to_string(f.handling) + ")" : "");
        }
        ADD_FAILURE() << out.str();
    }

    void wait(Transport& link, double seconds) {
        int call = 0;
        bool hold = false, late = false;
        std::size_t bytes = 0;
        {
            std::lock_guard lock(mutex_);
            call = ++calls_;
            hold = holds_.count(call) > 0;
            late = late_.count(call) > 0 || seconds < answer_after_;
            if (auto it = bytes_at_.find(call); it != bytes_at_.end()) bytes = it->second;
        }
        if (!follow_) {
            if (hold) hold_here(call);
            return;
        }
        if (!sim_.wait_for(sim::Direction::Received, static_cast<std::size_t>(call), kLimit)) {
            return fail(call, "the simulator did not receive request " + std::to_string(call));
        }
        const sim::Frame request = sim_.received().at(static_cast<std::size_t>(call - 1));
        if (hold) hold_here(call);
        if (bytes > 0) {
            wait_readable(link, bytes, call);
        }
        if (request.handling != sim::Handling::Answered) return;
        std::size_t answer = 0;
        {
            std::lock_guard lock(mutex_);
            answer = ++answers_;
        }
        if (late || bytes > 0) return;
        if (!sim_.wait_for(sim::Direction::Sent, answer, kLimit)) {
            return fail(call, "the simulator did not send answer " + std::to_string(answer));
        }
        wait_readable(link, sim_.sent().at(answer - 1).bytes.size(), call);
    }

    void hold_here(int call) {
        std::unique_lock lock(mutex_);
        held_ = call;
        released_ = false;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return released_; });
    }

    sim::DeviceSimulator& sim_;
    const bool follow_;
    mutable std::mutex mutex_;  //!< guards the fields below
    std::condition_variable changed_;
    int calls_ = 0;
    std::set<int> holds_, late_;
    std::map<int, std::size_t> bytes_at_;
    int held_ = 0;
    bool released_ = false;
    std::size_t answers_ = 0;
    double answer_after_ = 0;
};

}  // namespace ttr::testing
