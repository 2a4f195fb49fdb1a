// Thinning a line to the pixels it is drawn on: per pixel column at most its
// first, lowest, highest and last value, in the order they came, so that the
// drawing looks the same as with every point while its cost follows the
// width of the plot, not the length of the session. A read that showed no
// value breaks the line; at one pixel's resolution a line breaks at most once
// per column, so a flaky link cannot make the drawing grow with its gaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "trend/value_series.h"

namespace ttr::trend {

struct Point {
    double t;  // ms since the epoch
    double v;  // decoded value
};

// Points in time order; a new stretch of line begins at each index in
// `starts` (the first is 0 when there are points).
struct Polyline {
    std::vector<Point> points;
    std::vector<std::size_t> starts;
    std::size_t segment_end(std::size_t s) const { return s + 1 < starts.size() ? starts[s + 1] : points.size(); }
};

class Decimator {
public:
    // Columns of `column_ms` each, counted from `origin_ms`.
    Decimator(double origin_ms, double column_ms);

    void value(double t, double v);
    void gap();  // a read that showed nothing, or the start of fresh polling
    Polyline finish();

private:
    void flush();
    std::int64_t column_of(double t) const;

    double origin_;
    double column_ms_;
    Polyline out_;
    bool broken_ = true;          // the next point starts a new stretch
    bool pending_break_ = false;  // so does the next column's, after this one
    // The column being gathered.
    bool have_ = false;
    std::int64_t column_ = 0;
    Point first_{}, low_{}, high_{}, last_{};
};

// The lines of the slots `which` over the rows that began in [from_ms, to_ms], one row
// more on each side so that the lines run to the plot's edges.
std::vector<Polyline> decimate(const ValueSeries& series, const std::vector<int>& which, double from_ms,
                               double to_ms, double column_ms);

}  // namespace ttr::trend
