// Which connection is current. Connecting and disconnecting each begin a new
// one; a worker that belongs to a connection (polling) keeps its number and
// makes each exchange through while_current, so that none of its exchanges
// reaches a later connection: the check and the exchange hold the same lock
// that beginning the next connection takes.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

namespace ttr {

class ConnectionNumber {
public:
    using Number = std::uint64_t;

    Number current() const {
        std::lock_guard lock(mutex_);
        return number_;
    }

    // Runs `change` (opening or closing the link) and, once it has not
    // thrown, makes a new number current. Waits for a `while_current` under
    // way, which holds that exchange's link to its own connection.
    template <class Change>
    void begin_next(Change&& change) {
        std::lock_guard lock(mutex_);
        std::forward<Change>(change)();
        ++number_;
    }

    // Runs `use` if `mine` is still current, and keeps the next connection
    // from beginning until it returns; false, without running it, once
    // another connection has begun.
    template <class Use>
    bool while_current(Number mine, Use&& use) {
        std::lock_guard lock(mutex_);
        if (number_ != mine) return false;
        std::forward<Use>(use)();
        return true;
    }

private:
    mutable std::mutex mutex_;  //!< Protects number_; held through begin_next and while_current
    Number number_ = 0;
};

}  // namespace ttr
