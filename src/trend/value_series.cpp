/*
 * Keeps all readings in one flat array, where each row names its stretch by first index and count.
 * A pass opens a row; add() appends to it or, outside a pass, makes a row for that reading alone;
 * closing a pass drops a row left empty. Stored times never run backwards, because last_ms_ only
 * grows, and the binary searches in rows_between() depend on that order.
 */
#include "trend/value_series.h"

#include <algorithm>
#include <limits>

namespace ttr::trend {

void ValueSeries::begin_pass(std::int64_t at_ms, std::int64_t address, bool fresh) {
    end_pass();
    // A clock set back is held: after 5000, a pass stamped 4000 is stored at 5000.
    last_ms_ = std::max(last_ms_, at_ms);
    rows_.push_back({last_ms_, address, static_cast<std::uint32_t>(readings_.size()), 0, fresh});
    open_ = true;
}

void ValueSeries::end_pass() {
    if (!open_) return;
    open_ = false;
    if (rows_.back().count == 0) rows_.pop_back();
}

void ValueSeries::add(std::int64_t at_ms, std::int64_t address, int slot, std::optional<int> raw) {
    // row_values() indexes its array by slot without a check, so a slot out of range must stop
    // here.
    if (slot < 0 || slot >= kLiveCount) return;
    last_ms_ = std::max(last_ms_, at_ms);
    if (!open_) rows_.push_back({last_ms_, address, static_cast<std::uint32_t>(readings_.size()), 0, false});
    Row& row = rows_.back();
    // A pass lasts seconds; a reading 49 days into one is kept at that edge.
    const auto offset = std::min<std::int64_t>(last_ms_ - row.start_ms, std::numeric_limits<std::uint32_t>::max());
    // A read without a value is stored too, as raw 0 with shown 0. A raw of -1 becomes 65535.
    readings_.push_back({static_cast<std::uint32_t>(offset), static_cast<std::uint16_t>(raw.value_or(0) & 0xFFFF),
                         static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(raw ? 1 : 0)});
    ++row.count;
}

std::array<std::optional<int>, kLiveCount> ValueSeries::row_values(std::size_t i) const {
    std::array<std::optional<int>, kLiveCount> values;
    const Row& row = rows_[i];
    for (std::uint32_t k = 0; k < row.count; ++k) {
        const Reading& r = readings_[row.first + k];
        // The last shown value of a slot wins; a later read without a value does not erase it.
        if (r.shown) values[r.slot] = r.raw;
    }
    return values;
}

// Returns half-open indexes, with both times inclusive: starts of 100, 200 and 300 asked for 150
// to 300 give {1, 3}.
std::pair<std::size_t, std::size_t> ValueSeries::rows_between(std::int64_t from_ms, std::int64_t to_ms) const {
    const auto first = std::partition_point(rows_.begin(), rows_.end(),
                                            [from_ms](const Row& r) { return r.start_ms < from_ms; });
    const auto last =
        std::partition_point(first, rows_.end(), [to_ms](const Row& r) { return r.start_ms <= to_ms; });
    return {static_cast<std::size_t>(first - rows_.begin()), static_cast<std::size_t>(last - rows_.begin())};
}

std::int64_t ValueSeries::first_ms() const { return rows_.empty() ? 0 : rows_.front().start_ms; }

// Taken from the rows, since last_ms_ also keeps the time of a pass dropped as empty.
std::int64_t ValueSeries::last_ms() const {
    if (rows_.empty()) return 0;
    const Row& row = rows_.back();
    return row.count == 0 ? row.start_ms : time_of(row, readings_[row.first + row.count - 1]);
}

std::optional<ValueSeries::Found> ValueSeries::nearest(int slot, std::int64_t at_ms, std::int64_t within_ms) const {
    // Rows that began up to within_ms after the time, and the row under way
    // at its start (a pass lasts seconds, far less than a row's reach).
    auto [first, last] = rows_between(at_ms - within_ms, at_ms + within_ms);
    if (first > 0) --first;
    std::optional<Found> best;
    // One past the limit, so a reading exactly within_ms away still counts. On a tie the one
    // stored first stays.
    std::int64_t best_distance = within_ms + 1;
    for (std::size_t i = first; i < last; ++i) {
        const Row& row = rows_[i];
        for (std::uint32_t k = 0; k < row.count; ++k) {
            const Reading& r = readings_[row.first + k];
            if (r.slot != slot) continue;
            const std::int64_t t = time_of(row, r);
            const std::int64_t distance = t > at_ms ? t - at_ms : at_ms - t;
            if (distance < best_distance) {
                best_distance = distance;
                best = Found{t, r.shown ? std::optional<int>(r.raw) : std::nullopt};
            }
        }
    }
    return best;
}

}  // namespace ttr::trend
