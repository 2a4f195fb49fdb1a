#include "trend/trend_recorder.h"

#include <QDateTime>

namespace ttr::trend {

TrendRecorder::TrendRecorder(AppContext& ctx, ValueSeries& series, Clock clock)
    : ctx_(ctx), series_(series), clock_(clock ? std::move(clock) : [] { return QDateTime::currentMSecsSinceEpoch(); }) {}

void TrendRecorder::post(std::function<void()> change) {
    // Also from the GUI thread through the queue: reports then reach the
    // series in the order they were made, whichever thread made them.
    ctx_.post([this, change = std::move(change)] {
        change();
        if (on_change_) on_change_();
    });
}

void TrendRecorder::pass_begun(bool first) {
    const std::int64_t at = clock_();
    const std::int64_t address = ctx_.device_address.load();
    post([this, at, address, first] { series_.begin_pass(at, address, first); });
}

void TrendRecorder::pass_ended() {
    post([this] { series_.end_pass(); });
}

void TrendRecorder::value_read(int function, int reg, std::optional<int> raw) {
    const auto slot = live_slot(function, reg);
    if (!slot) return;
    const std::int64_t at = clock_();
    const std::int64_t address = ctx_.device_address.load();
    post([this, at, address, s = *slot, raw] { series_.add(at, address, s, raw); });
}

}  // namespace ttr::trend
