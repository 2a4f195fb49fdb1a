// Which connection is current. Connecting and disconnecting each begin a new
// one; a worker that belongs to a connection (polling) keeps its number and
// makes each exchange through while_current, so that none of its exchanges
// reaches a later connection: the check and the exchange hold the same lock
// that beginning the next connection takes. Asking which connection is
// current never waits for that lock (an exchange holds it for its whole
// wait, and the GUI thread asks when it starts a worker): the number is
// written under the lock and read without it. A reader that meets a change
// under way gets the number before it, whose uses the change then refuses.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

namespace ttr {

class ConnectionNumber {
public:
    using Number = std::uint64_t;

    Number current() const { return number_.load(std::memory_order_acquire); }

    // Runs `change` (opening or closing the link) and, once it has not
    // thrown, makes a new number current. Waits for a `while_current` under
    // way, which holds that exchange's link to its own connection, but goes
    // before any that has not begun: a worker that starts its next use at
    // once (a plain mutex lets the thread that releases it take it again
    // first) never keeps "ОТКЛЮЧИТЬ" waiting longer than one use.
    template <class Change>
    void begin_next(Change&& change) {
        hold([&] {
            std::forward<Change>(change)();
            number_.store(number_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        });
    }

    // Runs `change` as begin_next does, but the connection stays the same
    // one: its workers' later uses go on, after the change (the link has
    // followed the device to new settings).
    template <class Change>
    void hold(Change&& change) {
        waiting_.fetch_add(1);
        std::lock_guard lock(mutex_);
        // Under the lock, also when `change` throws: a waiting use then
        // finds the count and the number as they stand.
        struct Done {
            ConnectionNumber& self;
            ~Done() {
                self.waiting_.fetch_sub(1);
                self.turn_.notify_all();
            }
        } done{*this};
        std::forward<Change>(change)();
    }

    // Runs `use` if `mine` is still current, and keeps the next connection
    // from beginning until it returns; false, without running it, once
    // another connection has begun.
    template <class Use>
    bool while_current(Number mine, Use&& use) {
        std::unique_lock lock(mutex_);
        turn_.wait(lock, [this] { return waiting_.load() == 0; });
        if (number_.load(std::memory_order_relaxed) != mine) return false;
        std::forward<Use>(use)();
        return true;
    }

private:
    mutable std::mutex mutex_;  //!< Held through begin_next and while_current; number_ changes under it
    std::condition_variable turn_;  //!< a begin_next has ended
    std::atomic<Number> number_{0};
    std::atomic<int> waiting_{0};  //!< begin_next calls waiting for mutex_ or holding it
};

}  // namespace ttr
