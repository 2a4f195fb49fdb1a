#include "trend/trend.h"

namespace ttr::trend {

Trend::Trend(AppContext& ctx, Dialogs& dialogs, QString program_dir)
    : ctx_(ctx), dialogs_(dialogs), program_dir_(std::move(program_dir)), recorder_(ctx, series_) {
    recorder_.set_on_change([this] {
        if (window_) window_->series_changed();
    });
}

SerialLink::ExchangeObserver Trend::observer() {
    return [this](const SerialLink::ExchangeRecord& exchange) { stats_.record(exchange); };
}

TrendWindow* Trend::show_window(QWidget* owner) {
    if (!window_) {
        AppContext& ctx = ctx_;
        window_ = new TrendWindow({series_, stats_, dialogs_, program_dir_, [&ctx](const QString& line) { ctx.log(line); }},
                                  owner);
    }
    window_->show();
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->raise();
    window_->activateWindow();
    return window_;
}

void Trend::connection_starting() { stats_.reset(); }

void Trend::connection_ended() { ctx_.log(summary_line(stats_.figures())); }

}  // namespace ttr::trend
