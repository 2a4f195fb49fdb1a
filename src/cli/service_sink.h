// What the outputs that talk to a service (MQTT, InfluxDB) share: a thread
// of their own that owns the connection, lines it has to say that the
// watch's thread writes, a refusal that ends the watch, and a bounded end.
#pragma once

#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/sink.h"

namespace ttr::cli {

class ServiceSink : public Sink {
protected:
    using Clock = std::chrono::steady_clock;
    // Between tries of a service that is away: the first pause, doubled each
    // time up to the longest.
    static constexpr auto kFirstPause = std::chrono::seconds(1), kLongestPause = std::chrono::seconds(30);
    // At the end, for the queue to go out.
    static constexpr auto kDrainWait = std::chrono::seconds(2);

    explicit ServiceSink(std::ostream& err) : err_(err) {}

    // Starts the service's thread; derived constructors call it last.
    template <class Run>
    void start(Run run) {
        worker_ = std::thread(std::move(run));
    }
    // Up to kDrainWait for the thread to finish its queue, then joins it.
    // Derived destructors call it before their members go.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (!worker_.joinable()) return;
            stopping_ = true;
            give_up_ = Clock::now() + kDrainWait;
        }
        wake_.notify_all();
        worker_.join();
    }
    // Stopping, and the end's wait is over; callers hold mutex_.
    bool give_up() const { return stopping_ && Clock::now() >= give_up_; }
    // On the watch's thread: the service's lines, then its refusal, if any.
    void before_pass() {
        print_notes();
        std::lock_guard lock(mutex_);
        if (fatal_) throw Failure(kExitService, *fatal_);
    }
    void print_notes() {
        std::vector<std::string> notes;
        {
            std::lock_guard lock(mutex_);
            notes.swap(notes_);
        }
        for (const auto& line : notes) err_ << line << std::endl;
    }
    static Clock::duration next_pause(Clock::duration pause) {
        return std::min<Clock::duration>(pause * 2, kLongestPause);
    }
    // The oldest of `queue` go past `bound`, counted in dropped_; the first
    // drop of an outage is said once, in the line `note()` makes. Callers
    // hold mutex_.
    template <class Queue, class Note>
    void drop_oldest(Queue& queue, std::size_t bound, const Note& note) {
        while (queue.size() > bound) {
            queue.pop_front();
            ++dropped_;
            if (!dropping_) {
                dropping_ = true;  // once per outage
                notes_.push_back(note());
            }
        }
    }

    std::ostream& err_;
    mutable std::mutex mutex_;  //!< Protects the derived sink's shared state and the members below
    std::condition_variable wake_;
    std::vector<std::string> notes_;     // lines for stderr, from the service's thread
    std::optional<std::string> fatal_;   // the service refused us for good
    bool stopping_ = false;
    Clock::time_point give_up_{};
    long long dropped_ = 0;
    bool dropping_ = false;  // warned of drops in this outage; the service back clears it

private:
    std::thread worker_;
};

}  // namespace ttr::cli
