// The trend's value feed (the reads' ValueFeed): stamps each report with the
// device's address and the local clock on the reporting thread and posts it
// to the GUI thread, where the series lives. Posting keeps each thread's
// reports in order and never makes a worker wait for a redraw.
#pragma once

#include <cstdint>
#include <atomic>
#include <functional>

#include "core/app_services.h"
#include "core/value_feed.h"
#include "trend/value_series.h"

namespace ttr::trend {

class TrendRecorder final : public ValueFeed {
public:
    using Clock = std::function<std::int64_t()>;  // ms since the epoch
    // `gui`, `address` (the connected device's) and `series` outlive the
    // recorder and its posted tasks.
    TrendRecorder(GuiThread& gui, const std::atomic<long long>& address, ValueSeries& series, Clock clock = {});

    void pass_begun(bool first) override;
    void pass_ended() override;
    void value_read(int function, int reg, std::optional<int> raw) override;

    // Called on the GUI thread after every change of the series.
    void set_on_change(std::function<void()> on_change) { on_change_ = std::move(on_change); }

private:
    void post(std::function<void()> change);

    GuiThread& gui_;
    const std::atomic<long long>& address_;
    ValueSeries& series_;
    Clock clock_;
    std::function<void()> on_change_;
};

}  // namespace ttr::trend
