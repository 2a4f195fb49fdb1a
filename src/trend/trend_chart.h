// One plot of the trend window: a Qt Charts chart (time and value axes,
// grid, legend) whose lines an item of our own draws from the decimated
// series. QLineSeries cannot leave a gap in a line (a NaN point is dropped
// and its neighbours joined), and one series per unbroken stretch would
// make a flaky link's drawing grow with its gaps; so the chart's series stay
// empty and carry only the legend's names and colours.
#pragma once

#include <QChartView>
#include <QColor>
#include <QString>
#include <vector>

#include "trend/decimate.h"
#include "trend/time_ticks.h"
#include "trend/value_series.h"

class QCategoryAxis;
class QValueAxis;

namespace ttr::trend {

class LinesItem;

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

class TrendChart : public QChartView {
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
    QCategoryAxis* time_axis() const { return time_axis_; }
    QValueAxis* value_axis() const { return value_axis_; }
    // The tooltip text for a pointer at `x` (viewport coordinates), and the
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
    // The plot area at the same place in every chart of the window, so that
    // their times line up whatever the width of their value labels.
    void place_plot_area();
    void rebuild_paths();
    void fit_values();
    double time_at(double x) const;  // widget x -> ms
    bool in_plot(const QPointF& widget_pos) const;

    const ValueSeries& series_;
    std::vector<LineSpec> lines_;
    ValueScale scale_;
    QCategoryAxis* time_axis_;
    QValueAxis* value_axis_;
    LinesItem* item_;
    std::vector<Polyline> drawn_;
    ValueRange values_{0, 1, 2};
    double from_ms_ = 0;
    double to_ms_ = 1;
    bool dragging_ = false;
    double drag_x_ = 0;
};

}  // namespace ttr::trend
