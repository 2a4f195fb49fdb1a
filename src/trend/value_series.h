// The session's live values in memory: one row per polling pass (or per
// operator read outside a pass), each with the readings it made in order.
// Every point is kept for the export; the window draws a decimated view.
// Used on the GUI thread only (the recorder posts to it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "trend/live_registers.h"

namespace ttr::trend {

// One read: 8 bytes, so that a week of polling (some 1.2 million reads)
// takes about 10 MB.
struct Reading {
    std::uint32_t offset_ms;  // from its row's start
    std::uint16_t raw;        // the register value; meaningless for a gap
    std::uint8_t slot;        // in kLiveRegisters
    std::uint8_t shown;       // 0: the read could not show a value (a gap)
};

struct Row {
    std::int64_t start_ms;  // local clock, ms since the epoch
    std::int64_t address;   // the device address when the row began
    std::uint32_t first;    // index of its first reading
    std::uint32_t count;    // its readings
    bool fresh;             // the first pass of a polling worker: lines break before it
};

class ValueSeries {
public:
    // Times never go back: a time earlier than the last one is taken as the
    // last one (values from two threads reach the series through one queue,
    // so they differ by microseconds at most).
    void begin_pass(std::int64_t at_ms, std::int64_t address, bool fresh);
    void end_pass();  // a pass without readings leaves no row
    // Into the open pass, else as a row of its own.
    void add(std::int64_t at_ms, std::int64_t address, int slot, std::optional<int> raw);

    std::size_t row_count() const { return rows_.size(); }
    std::size_t reading_count() const { return readings_.size(); }
    bool empty() const { return rows_.empty(); }
    const Row& row(std::size_t i) const { return rows_[i]; }
    const Reading& reading(std::size_t i) const { return readings_[i]; }
    std::int64_t time_of(const Row& row, const Reading& r) const { return row.start_ms + r.offset_ms; }

    // The last value each register showed in row i (no value: none shown).
    std::array<std::optional<int>, kLiveCount> row_values(std::size_t i) const;

    // Rows [first, last) that began within [from_ms, to_ms].
    std::pair<std::size_t, std::size_t> rows_between(std::int64_t from_ms, std::int64_t to_ms) const;
    std::int64_t first_ms() const;  // 0 when empty
    std::int64_t last_ms() const;   // time of the last reading; 0 when empty

    // The reading of `slot` nearest to `at_ms`, no farther than `within_ms`.
    struct Found {
        std::int64_t at_ms;
        std::optional<int> raw;
    };
    std::optional<Found> nearest(int slot, std::int64_t at_ms, std::int64_t within_ms) const;

private:
    std::deque<Row> rows_;
    std::deque<Reading> readings_;
    bool open_ = false;
    std::int64_t last_ms_ = 0;
};

}  // namespace ttr::trend
