// Marks of the time axis at round local times (every 10 s, 1 min, 15 min,
// 6 h, 1 day ...), labelled as briefly as the span allows.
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

}  // namespace ttr::trend
