/*
 * Reduces each drawn line to a few points per pixel column in one pass over the rows. Readings go
 * to the decimator of their slot, which gathers one column and emits it when a value falls in
 * another. Breaks are held as flags and become a new stretch when a later column is emitted.
 * finish() must come last, since the column still being gathered is emitted there.
 */
#include "trend/decimate.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ttr::trend {

Decimator::Decimator(double origin_ms, double column_ms)
    : origin_(origin_ms), column_ms_(column_ms > 0 ? column_ms : 1.0) {}

std::int64_t Decimator::column_of(double t) const {
    // Floor, not truncation: with 10 ms columns a point 5 ms before the origin falls in column -1,
    // where a plain cast would merge it into column 0.
    return static_cast<std::int64_t>(std::floor((t - origin_) / column_ms_));
}

void Decimator::value(double t, double v) {
    const std::int64_t column = column_of(t);
    if (have_ && column != column_) flush();
    if (!have_) {
        have_ = true;
        column_ = column;
        first_ = low_ = high_ = last_ = {t, v};
        return;
    }
    if (v < low_.v) low_ = {t, v};
    if (v > high_.v) high_ = {t, v};
    last_ = {t, v};
}

void Decimator::gap() {
    // Values later in the same column still join this column's stretch:
    // the break shows at the next column.
    if (!have_) broken_ = true;
    else pending_break_ = true;
}

void Decimator::flush() {
    if (!have_) return;
    if (broken_ || out_.points.empty()) {
        out_.starts.push_back(out_.points.size());
        broken_ = false;
    }
    std::array<Point, 4> column = {first_, low_, high_, last_};
    // Sorting by time brings copies of one point together for the check below: values 5, 3, 4 give
    // first 5, low 3, high 5, last 4, which sort to 5, 5, 3, 4 and leave three points.
    std::stable_sort(column.begin(), column.end(), [](const Point& a, const Point& b) { return a.t < b.t; });
    for (const Point& p : column) {
        // The first point of a new stretch is kept even if it equals the last one before the
        // break; otherwise the index just put in starts would not point at it.
        const bool same = !out_.points.empty() && out_.starts.back() < out_.points.size() &&
                          out_.points.back().t == p.t && out_.points.back().v == p.v;
        if (!same) out_.points.push_back(p);
    }
    have_ = false;
    if (pending_break_) {
        broken_ = true;
        pending_break_ = false;
    }
}

Polyline Decimator::finish() {
    flush();
    return std::move(out_);
}

std::vector<Polyline> decimate(const ValueSeries& series, const std::vector<int>& which, double from_ms,
                               double to_ms, double column_ms) {
    std::vector<Decimator> lines(which.size(), Decimator(from_ms, column_ms));
    std::array<int, kLiveCount> line_of;
    line_of.fill(-1);
    for (std::size_t i = 0; i < which.size(); ++i) line_of[which[i]] = static_cast<int>(i);

    auto [first, last] = series.rows_between(static_cast<std::int64_t>(std::floor(from_ms)),
                                             static_cast<std::int64_t>(std::ceil(to_ms)));
    if (first > 0) --first;
    if (last < series.row_count()) ++last;
    for (std::size_t i = first; i < last; ++i) {
        const Row& row = series.row(i);
        if (row.fresh) {
            for (Decimator& d : lines) d.gap();
        }
        for (std::uint32_t k = 0; k < row.count; ++k) {
            const Reading& r = series.reading(row.first + k);
            const int line = line_of[r.slot];
            if (line < 0) continue;
            if (r.shown) {
                lines[line].value(static_cast<double>(series.time_of(row, r)), plotted_value(r.slot, r.raw));
            } else {
                lines[line].gap();
            }
        }
    }
    std::vector<Polyline> out;
    out.reserve(lines.size());
    for (Decimator& d : lines) out.push_back(d.finish());
    return out;
}

}  // namespace ttr::trend
