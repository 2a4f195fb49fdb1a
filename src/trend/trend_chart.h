// One plot of the trend window: a QCustomPlot with a time axis, a value axis
// and a legend above the plot, whose lines are the decimated series. A read
// that showed no value breaks its line (a NaN point between the stretches);
// a value alone between two breaks is drawn as a dot.
#pragma once

#include <qcustomplot.h>

#include <QColor>
#include <QString>
#include <vector>

#include "trend/decimate.h"
#include "trend/time_ticks.h"
#include "trend/value_series.h"

namespace ttr::trend {

struct LineSpec {
    int slot;
    QColor colour;
    bool step;  // held until the next value (thresholds, switch states)
};

// How the value axis follows the data.
struct ValueScale {
    QString title;
    double min_span = 1.0;       // the axis never spans less
    bool with_zero_one = false;  // always shows 0 and 1 (a switch)
};

class TrendChart : public QCustomPlot {
    Q_OBJECT
public:
    TrendChart(const ValueSeries& series, std::vector<LineSpec> lines, ValueScale scale, QWidget* parent = nullptr);

    // Draws the series over [from_ms, to_ms]; the value axis follows what
    // is visible.
    void show_range(double from_ms, double to_ms);
    // The same with the lines already thinned (the window thins the lines
    // of all its charts in one pass over the series), one per line_slots().
    void show_lines(double from_ms, double to_ms, std::vector<Polyline> lines);
    std::vector<int> line_slots() const;
    // Width of a pixel column of the plot over that range, in ms.
    double column_ms(double from_ms, double to_ms) const;
    void set_time_labels_visible(bool visible);

    // What is drawn, for tests and benchmarks.
    const std::vector<Polyline>& drawn() const { return drawn_; }
    QCPAxis* time_axis() const { return xAxis; }
    QCPAxis* value_axis() const { return yAxis; }
    // The plotted line of line_slots()[i], and its values alone between
    // two breaks (drawn as dots).
    const QCPGraph* line_graph(std::size_t i) const { return graphs_.at(i); }
    const QCPGraph* dots_graph(std::size_t i) const { return dots_.at(i); }
    // The plot area in widget coordinates.
    QRect plot_area() const { return axisRect()->rect(); }
    // The tooltip text for a pointer at `x` (widget coordinates), and the
    // x of a time.
    QString hover_text(double x) const;
    double x_at(double t_ms) const;

signals:
    void zoom_asked(double centre_ms, double factor);  // factor < 1: closer
    void pan_asked(double delta_ms);
    void follow_asked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void build_legend();
    void set_graphs();
    void fit_values();
    double time_at(double x) const;  // widget x -> ms
    bool in_plot(const QPointF& pos) const;

    const ValueSeries& series_;
    std::vector<LineSpec> lines_;
    ValueScale scale_;
    // Per line: its stretches, and the values alone between two breaks.
    std::vector<QCPGraph*> graphs_;
    std::vector<QCPGraph*> dots_;
    QSharedPointer<QCPAxisTickerText> time_ticker_;
    QSharedPointer<QCPAxisTickerFixed> value_ticker_;
    std::vector<Polyline> drawn_;
    ValueRange values_{0, 1, 2};
    double from_ms_ = 0;
    double to_ms_ = 1;
    bool dragging_ = false;
    double drag_x_ = 0;
};

}  // namespace ttr::trend
