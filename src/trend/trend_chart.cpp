#include "trend/trend_chart.h"

#include <QCategoryAxis>
#include <QDateTime>
#include <QGraphicsItem>
#include <QLegend>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "trend/time_ticks.h"
#include "ui/look.h"

namespace ttr::trend {

// Draws the lines inside the plot area, in chart coordinates.
class LinesItem : public QGraphicsItem {
public:
    explicit LinesItem(QGraphicsItem* chart) : QGraphicsItem(chart) { setZValue(10); }

    struct Line {
        QPainterPath path;
        QPen pen;
    };
    void set(std::vector<Line> lines, const QRectF& area) {
        prepareGeometryChange();
        lines_ = std::move(lines);
        area_ = area;
        update();
    }
    QRectF boundingRect() const override { return area_; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->save();
        painter->setClipRect(area_);
        painter->setRenderHint(QPainter::Antialiasing);
        for (const Line& line : lines_) {
            painter->setPen(line.pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(line.path);
        }
        painter->restore();
    }

private:
    std::vector<Line> lines_;
    QRectF area_;
};

namespace {

// The plot area's distance from the chart's edges: room for the value
// labels and the axis title on the left, the legend on top, the time labels
// below on the lowest chart.
constexpr double kPlotLeft = 72;
constexpr double kPlotTop = 30;
constexpr double kPlotRight = 14;
constexpr double kPlotBottom = 8;
constexpr double kPlotBottomWithLabels = 26;
constexpr double kHoverReachPx = 8;
constexpr double kTickSpacingPx = 90;
constexpr int kValueSteps = 5;

QString value_with_unit(int slot, int raw) {
    const LiveRegister& r = live_registers()[slot];
    QString text = QString::fromStdString(value_text(slot, raw));
    if (!r.unit.empty()) text += QLatin1Char(' ') + QString::fromUtf8(r.unit.data(), static_cast<int>(r.unit.size()));
    return text;
}

}  // namespace

TrendChart::TrendChart(const ValueSeries& series, std::vector<LineSpec> lines, ValueScale scale, QWidget* parent)
    : QChartView(parent), series_(series), lines_(std::move(lines)), scale_(std::move(scale)) {
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(4, 2, 8, 2));
    chart->legend()->setAlignment(Qt::AlignTop);
    chart->legend()->setFont(look::arial(9));
    chart->legend()->detachFromChart();
    chart->legend()->setBackgroundVisible(false);
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundBrush(Qt::white);
    chart->setPlotAreaBackgroundVisible(true);

    time_axis_ = new QCategoryAxis;
    time_axis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    time_axis_->setLabelsFont(look::arial(8));
    value_axis_ = new QValueAxis;
    value_axis_->setLabelsFont(look::arial(8));
    value_axis_->setTitleText(scale_.title);
    value_axis_->setTitleFont(look::arial(8));
    value_axis_->setLabelFormat(QStringLiteral("%g"));
    value_axis_->setTickCount(values_.marks);
    value_axis_->setRange(values_.low, values_.high);
    chart->addAxis(time_axis_, Qt::AlignBottom);
    chart->addAxis(value_axis_, Qt::AlignLeft);

    // Empty series: the legend's names and colours.
    for (const LineSpec& line : lines_) {
        auto* legend_entry = new QLineSeries;
        legend_entry->setName(QString::fromStdString(legend_title(line.slot)));
        legend_entry->setPen(QPen(line.colour, 2));
        chart->addSeries(legend_entry);
        legend_entry->attachAxis(time_axis_);
        legend_entry->attachAxis(value_axis_);
    }
    setChart(chart);
    setBackgroundBrush(Qt::white);
    setFrameShape(QFrame::NoFrame);
    setRenderHint(QPainter::Antialiasing);
    setMouseTracking(true);
    setRubberBand(QChartView::NoRubberBand);
    item_ = new LinesItem(chart);

    connect(chart, &QChart::plotAreaChanged, this, [this] { show_range(from_ms_, to_ms_); });
}

std::vector<int> TrendChart::line_slots() const {
    std::vector<int> out;
    for (const LineSpec& line : lines_) out.push_back(line.slot);
    return out;
}

double TrendChart::column_ms(double from_ms, double to_ms) const {
    return std::max(1.0, to_ms - from_ms) / std::max(1.0, chart()->plotArea().width());
}

void TrendChart::show_range(double from_ms, double to_ms) {
    show_lines(from_ms, to_ms, decimate(series_, line_slots(), from_ms, to_ms, column_ms(from_ms, to_ms)));
}

void TrendChart::show_lines(double from_ms, double to_ms, std::vector<Polyline> lines) {
    from_ms_ = from_ms;
    to_ms_ = std::max(to_ms, from_ms + 1);
    const QRectF area = chart()->plotArea();
    drawn_ = std::move(lines);
    drawn_.resize(lines_.size());

    fit_values();
    // Ticks rebuilt only when they change: the axis relays out its labels.
    const auto ticks = time_ticks(from_ms_, to_ms_, std::max(2, static_cast<int>(area.width() / kTickSpacingPx)));
    QStringList labels;
    for (const TimeTick& tick : ticks) labels << tick.label;
    if (labels != time_axis_->categoriesLabels()) {
        for (const QString& old : time_axis_->categoriesLabels()) time_axis_->remove(old);
        for (const TimeTick& tick : ticks) time_axis_->append(tick.label, tick.at_ms);
    }
    if (time_axis_->min() != from_ms_ || time_axis_->max() != to_ms_) {
        time_axis_->setStartValue(from_ms_);
        time_axis_->setRange(from_ms_, to_ms_);
    }
    rebuild_paths();
}

void TrendChart::fit_values() {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const Polyline& line : drawn_) {
        for (const Point& p : line.points) {
            low = std::min(low, p.v);
            high = std::max(high, p.v);
        }
    }
    if (scale_.with_zero_one) {
        low = std::min(low, 0.0);
        high = std::max(high, 1.0);
    }
    if (!std::isfinite(low)) {
        low = 0;
        high = scale_.min_span;
    }
    if (high - low < scale_.min_span) {
        const double middle = (low + high) / 2;
        low = middle - scale_.min_span / 2;
        high = middle + scale_.min_span / 2;
    }
    const double pad = (high - low) * 0.08;
    // Only a change relays out the axis: its labels are made anew each time.
    const ValueRange range = round_range(low - pad, high + pad, kValueSteps);
    if (range == values_) return;
    values_ = range;
    value_axis_->setTickCount(range.marks);
    value_axis_->setRange(range.low, range.high);
}

void TrendChart::rebuild_paths() {
    const QRectF area = chart()->plotArea();
    const double span_t = to_ms_ - from_ms_;
    const double low = values_.low;
    const double span_v = std::max(1e-9, values_.high - low);
    const auto x_of = [&](double t) { return area.left() + (t - from_ms_) / span_t * area.width(); };
    const auto y_of = [&](double v) { return area.bottom() - (v - low) / span_v * area.height(); };

    std::vector<LinesItem::Line> paths;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Polyline& line = drawn_[i];
        QPainterPath path;
        for (std::size_t s = 0; s < line.starts.size(); ++s) {
            const std::size_t begin = line.starts[s];
            const std::size_t end = line.segment_end(s);
            const QPointF first(x_of(line.points[begin].t), y_of(line.points[begin].v));
            if (end - begin == 1) {
                // A lone value between two gaps: a dot.
                path.addEllipse(first, 1.5, 1.5);
                continue;
            }
            path.moveTo(first);
            for (std::size_t k = begin + 1; k < end; ++k) {
                const double x = x_of(line.points[k].t);
                if (lines_[i].step) path.lineTo(x, y_of(line.points[k - 1].v));
                path.lineTo(x, y_of(line.points[k].v));
            }
        }
        // A line as dense as the pixels it covers goes up and down within
        // each pixel; stroked 2 px wide with antialiasing, such a zigzag
        // costs the rasteriser a second for a few thousand points, 1 px wide
        // it takes the fast path (a few ms). Sparse lines are drawn bolder.
        const bool dense = static_cast<double>(line.points.size()) > area.width() / 3;
        paths.push_back({std::move(path), QPen(lines_[i].colour, dense ? 1 : 2)});
    }
    item_->set(std::move(paths), area);
}

void TrendChart::set_time_labels_visible(bool visible) {
    time_axis_->setLabelsVisible(visible);
    place_plot_area();
}

void TrendChart::place_plot_area() {
    const QSizeF size = chart()->size();
    const double bottom = time_axis_->labelsVisible() ? kPlotBottomWithLabels : kPlotBottom;
    const double width = size.width() - kPlotLeft - kPlotRight;
    const QRectF area(kPlotLeft, kPlotTop, width, size.height() - kPlotTop - bottom);
    if (!area.isValid()) return;
    // A fixed plot area leaves the legend to us: the line above the plot.
    chart()->legend()->setGeometry(QRectF(kPlotLeft, 2, width, kPlotTop - 4));
    chart()->legend()->update();
    if (area != chart()->plotArea()) chart()->setPlotArea(area);
}

void TrendChart::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    place_plot_area();
}

double TrendChart::time_at(double x) const {
    const QRectF area = chart()->plotArea();
    const QPointF scene = mapToScene(QPoint(static_cast<int>(x), 0));
    const QPointF in_chart = chart()->mapFromScene(scene);
    return from_ms_ + (in_chart.x() - area.left()) / std::max(1.0, area.width()) * (to_ms_ - from_ms_);
}

double TrendChart::x_at(double t_ms) const {
    const QRectF area = chart()->plotArea();
    const double in_chart = area.left() + (t_ms - from_ms_) / (to_ms_ - from_ms_) * area.width();
    return mapFromScene(chart()->mapToScene(QPointF(in_chart, area.center().y()))).x();
}

bool TrendChart::in_plot(const QPointF& widget_pos) const {
    const QPointF in_chart = chart()->mapFromScene(mapToScene(widget_pos.toPoint()));
    return chart()->plotArea().contains(in_chart);
}

QString TrendChart::hover_text(double x) const {
    const double t = time_at(x);
    const double reach = kHoverReachPx * (to_ms_ - from_ms_) / std::max(1.0, chart()->plotArea().width());
    QStringList lines;
    std::optional<std::int64_t> when;
    for (const LineSpec& line : lines_) {
        const auto found = series_.nearest(line.slot, static_cast<std::int64_t>(std::llround(t)),
                                           static_cast<std::int64_t>(std::ceil(reach)));
        if (!found) continue;
        if (!when) when = found->at_ms;
        const QString name = QString::fromUtf8(live_registers()[line.slot].name.data(),
                                               static_cast<int>(live_registers()[line.slot].name.size()));
        lines << QStringLiteral("%1: %2").arg(name, found->raw ? value_with_unit(line.slot, *found->raw)
                                                                : QStringLiteral("нет значения"));
    }
    if (!when) return {};
    lines.prepend(QDateTime::fromMSecsSinceEpoch(*when).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    return lines.join(QLatin1Char('\n'));
}

void TrendChart::wheelEvent(QWheelEvent* event) {
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) return;
    emit zoom_asked(time_at(event->position().x()), std::pow(0.8, steps));
    event->accept();
}

void TrendChart::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && in_plot(event->position())) {
        dragging_ = true;
        drag_x_ = event->position().x();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void TrendChart::mouseMoveEvent(QMouseEvent* event) {
    const double x = event->position().x();
    if (dragging_) {
        const double ms_per_px = (to_ms_ - from_ms_) / std::max(1.0, chart()->plotArea().width());
        const double moved = x - drag_x_;
        drag_x_ = x;
        if (moved != 0) emit pan_asked(-moved * ms_per_px);
        event->accept();
        return;
    }
    const QString text = in_plot(event->position()) ? hover_text(x) : QString();
    if (text.isEmpty()) {
        QToolTip::hideText();
    } else {
        QToolTip::showText(event->globalPosition().toPoint(), text, this);
    }
    QChartView::mouseMoveEvent(event);
}

void TrendChart::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        unsetCursor();
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

void TrendChart::mouseDoubleClickEvent(QMouseEvent* event) {
    dragging_ = false;
    unsetCursor();
    emit follow_asked();
    event->accept();
}

}  // namespace ttr::trend
