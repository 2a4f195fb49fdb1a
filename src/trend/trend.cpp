/*
 * Wires the recorder, the link statistics and the window together: recorded changes reach the
 * window while it exists, and exchanges reach the figures, which restart with a connection and are
 * logged at its end.
 */
#include "trend/trend.h"

#include "ui/tool_window.h"

namespace ttr::trend {

Trend::Trend(LogSink& log, GuiThread& gui, const std::atomic<long long>& address, Dialogs& dialogs,
             SaveFolder csv_folder)
    : log_(log), dialogs_(dialogs), csv_folder_(std::move(csv_folder)), recorder_(gui, address, series_) {
    recorder_.set_on_change([this] {
        // A QPointer: null before first use and again once the window is destroyed.
        if (window_) window_->series_changed();
    });
}

SerialLink::ExchangeObserver Trend::observer() {
    // The observer captures this object by pointer, so it must not be called after the object is
    // gone.
    return [this](const SerialLink::ExchangeRecord& exchange) { stats_.record(exchange); };
}

TrendWindow* Trend::show_window(QWidget* owner) {
    if (!window_) {
        auto log = [&sink = log_](const QString& line) { sink.log(line); };
        window_ = new TrendWindow({series_, stats_, dialogs_, csv_folder_, log}, owner);
    }
    look::bring_to_front(window_);
    return window_;
}

void Trend::connection_starting() { stats_.reset(); }

void Trend::connection_ended() { log_.log(summary_line(stats_.figures())); }

}  // namespace ttr::trend
