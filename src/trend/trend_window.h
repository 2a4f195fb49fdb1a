// The window "Графики — Управление ТТР": three stacked plots of the live
// values against local time (temperatures, supply, channel), the view's
// controls, the CSV export and the link statistics under them.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "ui/tool_window.h"

class QLabel;
class QPushButton;
class QTimer;

namespace ttr {

class Dialogs;
class SaveFolder;

namespace device {
class ExchangeStats;
}

namespace trend {

using LinkStats = device::ExchangeStats;
class TrendChart;
class ValueSeries;

class TrendWindow : public look::ToolWindow {
    Q_OBJECT
public:
    enum class View { LastTenMinutes, All, Chosen };
    static constexpr double kFollowSpanMs = 10 * 60 * 1000.0;

    struct Deps {
        const ValueSeries& series;
        LinkStats& stats;
        Dialogs& dialogs;
        SaveFolder& csv_folder;                    // where the CSV's save dialog opens
        std::function<void(const QString&)> log;   // the message log
    };
    TrendWindow(Deps deps, QWidget* owner);

    // Redraws soon (changes come in bursts; one redraw serves a burst).
    void series_changed();
    // Redraws now.
    void redraw();

    View view() const { return view_; }
    double from_ms() const { return from_ms_; }
    double to_ms() const { return to_ms_; }
    // Shows [from_ms, to_ms] and stops following.
    void show_range(double from_ms, double to_ms);
    void follow(View view);  // LastTenMinutes or All
    void zoom(double centre_ms, double factor);
    void pan(double delta_ms);

    void save_csv();
    void copy_visible();
    void refresh_statistics();

    // ---- controls, by the names tests use ----
    TrendChart* temperature_chart = nullptr;
    TrendChart* supply_chart = nullptr;
    TrendChart* channel_chart = nullptr;
    QPushButton* last_ten_btn = nullptr;
    QPushButton* all_btn = nullptr;
    QPushButton* save_csv_btn = nullptr;
    QPushButton* copy_btn = nullptr;
    QPushButton* reset_stats_btn = nullptr;
    QLabel* stats_counts_label = nullptr;
    QLabel* stats_time_label = nullptr;
    QLabel* stats_refused_label = nullptr;
    QLabel* stats_exceptions_label = nullptr;

private:
    QWidget* build_controls();
    QWidget* build_statistics();
    void show_view_buttons();

    Deps deps_;
    View view_ = View::LastTenMinutes;
    View followed_ = View::LastTenMinutes;  // what a double click returns to
    double from_ms_ = 0;
    double to_ms_ = 0;
    QTimer* redraw_timer_;
};

// The window's opening size: 1200 by 700, or the work area where that is smaller.
QSize trend_window_size(const QRect& work_area);

}  // namespace trend
}  // namespace ttr
