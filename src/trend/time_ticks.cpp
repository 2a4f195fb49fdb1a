/*
 * Picks round marks for both axes. For time it takes the finest step of a fixed list that fits the
 * tick limit, then walks from the first local multiple of that step in the range. For values it
 * tries round multiples of a power of ten until the widened ends fit the step limit.
 */
#include "trend/time_ticks.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace ttr::trend {

namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

constexpr std::array<std::int64_t, 21> kSteps = {
    1 * kSecond,  2 * kSecond,  5 * kSecond,  10 * kSecond, 15 * kSecond, 30 * kSecond, 1 * kMinute,
    2 * kMinute,  5 * kMinute,  10 * kMinute, 15 * kMinute, 30 * kMinute, 1 * kHour,   2 * kHour,
    3 * kHour,    6 * kHour,    12 * kHour,   1 * kDay,     2 * kDay,     7 * kDay,    30 * kDay,
};

QString format_for(std::int64_t step, double span) {
    if (step < kMinute) return QStringLiteral("HH:mm:ss");
    if (step >= kDay) return QStringLiteral("dd.MM");
    if (span > static_cast<double>(kDay)) return QStringLiteral("dd.MM HH:mm");
    return QStringLiteral("HH:mm");
}

}  // namespace

std::vector<TimeTick> time_ticks(double from_ms, double to_ms, int max_ticks) {
    std::vector<TimeTick> ticks;
    const double span = to_ms - from_ms;
    if (!(span > 0) || max_ticks < 1) return ticks;
    std::int64_t step = kSteps.back();
    for (std::int64_t s : kSteps) {
        // The list ascends, so the first fit is the finest: an hour with 6 ticks passes over 5 min
        // (12 steps) and takes 10 min (6). A span too long for the list keeps 30 days.
        if (span / static_cast<double>(s) <= max_ticks) {
            step = s;
            break;
        }
    }
    // Round in local time: the offset of the range's start serves the whole
    // range (a change of summer time within it shifts marks by an hour).
    const auto from = static_cast<std::int64_t>(std::ceil(from_ms));
    const std::int64_t offset = QDateTime::fromMSecsSinceEpoch(from).offsetFromUtc() * kSecond;
    const auto local = from + offset;
    // Rounds up in local time, then returns to UTC: local 10:07 with a 15 min step starts at
    // 10:15.
    std::int64_t tick = (local / step + (local % step > 0 ? 1 : 0)) * step - offset;
    const QString format = format_for(step, span);
    QSet<QString> seen;
    for (; static_cast<double>(tick) <= to_ms && static_cast<int>(ticks.size()) < max_ticks; tick += step) {
        const QString label = QDateTime::fromMSecsSinceEpoch(tick).toString(format);
        // Two marks can read alike, as when clocks go back and an hour repeats; the later one is
        // left out.
        if (seen.contains(label)) continue;
        seen.insert(label);
        ticks.push_back({static_cast<double>(tick), label});
    }
    return ticks;
}

ValueRange round_range(double low, double high, int max_steps) {
    if (!(high > low)) high = low + 1;
    max_steps = std::max(1, max_steps);
    const double raw = (high - low) / max_steps;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10 * power;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        // Round ends may need one step more than the span: try each step
        // with its ends.
        const double s = m * power;
        // For 0 to 23 in 5 steps, power is 1; multiples 1, 2 and 2.5 need 23, 12 and 10 steps, 5
        // needs 5, so the range is 0 to 25. The 1e-9 holds an end already on a multiple: 0.6 / 0.2
        // comes out just under 3 and would floor to 2.
        if (std::ceil(high / s - 1e-9) - std::floor(low / s + 1e-9) <= max_steps) {
            step = s;
            break;
        }
    }
    const double first = std::floor(low / step + 1e-9) * step;
    const double last = std::ceil(high / step - 1e-9) * step;
    return {first, last, static_cast<int>(std::lround((last - first) / step)) + 1};
}

}  // namespace ttr::trend
