// Everything the trend adds to the application, in one object that the
// application owns: the series and its feed, the link statistics, and the
// window "Графики", made on first use. Sees of the application only the
// log, the GUI thread and the connected device's address.
#pragma once

#include <QPointer>
#include <QString>
#include <atomic>
#include <memory>

#include "core/app_services.h"
#include "link/serial_link.h"
#include "trend/link_stats.h"
#include "trend/trend_recorder.h"
#include "trend/trend_window.h"
#include "trend/value_series.h"
#include "ui/save_folder.h"

class QWidget;

namespace ttr {

class Dialogs;

namespace trend {

class Trend {
public:
    // `log`, `gui`, `address` and `dialogs` outlive this object; the CSV's
    // save dialog opens in `csv_folder`.
    Trend(LogSink& log, GuiThread& gui, const std::atomic<long long>& address, Dialogs& dialogs,
          SaveFolder csv_folder);

    ValueFeed* feed() { return &recorder_; }
    ValueSeries& series() { return series_; }
    LinkStats& stats() { return stats_; }
    // Counts every exchange of the link it is set on (any thread).
    SerialLink::ExchangeObserver observer();

    // Opens the window, owned by `owner`, or raises it when it is open.
    TrendWindow* show_window(QWidget* owner);
    TrendWindow* window() const { return window_; }

    // A new connection counts from zero; the end of one logs its figures.
    void connection_starting();
    void connection_ended();

private:
    LogSink& log_;
    Dialogs& dialogs_;
    SaveFolder csv_folder_;
    ValueSeries series_;
    TrendRecorder recorder_;
    LinkStats stats_;
    QPointer<TrendWindow> window_;
};

}  // namespace trend
}  // namespace ttr
