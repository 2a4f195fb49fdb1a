// Marks of the axes: the time axis at round local times (every 10 s, 1 min,
// 15 min, 6 h, 1 day ...), labelled as briefly as the span allows; the
// value axis from a round number to a round number in round steps.
#pragma once

#include <QString>
#include <vector>

namespace ttr::trend {

struct TimeTick {
    double at_ms;  // ms since the epoch
    QString label;
};

// At most `max_ticks` marks within [from_ms, to_ms], in local time; labels
// "HH:mm:ss" below a minute's step, "HH:mm" within a day, "dd.MM HH:mm" over
// more than a day, "dd.MM" for steps of days. Labels never repeat.
std::vector<TimeTick> time_ticks(double from_ms, double to_ms, int max_ticks);

// The smallest range from a multiple of a round step (1, 2, 2.5 or 5 times a
// power of ten) to another that holds [low, high], in at most `max_steps`
// steps.
struct ValueRange {
    double low;
    double high;
    int marks;  // marks from low to high, both ends included
    bool operator==(const ValueRange&) const = default;
};
ValueRange round_range(double low, double high, int max_steps);

}  // namespace ttr::trend
