#include "trend/trend_recorder.h"

#include <QDateTime>

namespace ttr::trend {

TrendRecorder::TrendRecorder(GuiThread& gui, const std::atomic<long long>& address, ValueSeries& series,
                             Clock clock)
    : gui_(gui), address_(address), series_(series), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

void TrendRecorder::post(std::function<void()> change) {
    // Also from the GUI thread through the queue: reports then reach the
    // series in the order they were made, whichever thread made them.
    gui_.post([this, change = std::move(change)] {
        change();
        if (on_change_) on_change_();
    });
}

void TrendRecorder::pass_begun(bool first) {
    const std::int64_t at = clock_();
    const std::int64_t address = address_.load();
    post([this, at, address, first] { series_.begin_pass(at, address, first); });
}

void TrendRecorder::pass_ended() {
    post([this] { series_.end_pass(); });
}

void TrendRecorder::value_read(int function, int reg, std::optional<int> raw) {
    const auto slot = live_slot(function, reg);
    if (!slot) return;
    const std::int64_t at = clock_();
    const std::int64_t address = address_.load();
    post([this, at, address, s = *slot, raw] { series_.add(at, address, s, raw); });
}

}  // namespace ttr::trend
