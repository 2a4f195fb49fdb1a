#include "trend/trend_chart.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "trend/time_ticks.h"
#include "ui/look.h"

namespace ttr::trend {

namespace {

// The plot area's distance from the widget's sides: room for the value
// labels and the axis title on the left. Fixed, so that the same time is at
// the same x in every chart of the window whatever their labels' widths.
constexpr int kPlotLeft = 72;
constexpr int kPlotRight = 14;
constexpr double kHoverReachPx = 8;
constexpr double kTickSpacingPx = 90;
constexpr int kValueSteps = 5;
constexpr double kDotSize = 3;

QString value_with_unit(int slot, int raw) {
    const Register& r = live_register(slot);
    QString text = QString::fromStdString(number_text(r, raw));
    if (!r.unit().empty()) text += QLatin1Char(' ') + QString::fromUtf8(r.unit().data(), static_cast<int>(r.unit().size()));
    return text;
}

}  // namespace

TrendChart::TrendChart(const ValueSeries& series, std::vector<LineSpec> lines, ValueScale scale, QWidget* parent)
    : QCustomPlot(parent), series_(series), lines_(std::move(lines)), scale_(std::move(scale)),
      time_ticker_(new QCPAxisTickerText), value_ticker_(new QCPAxisTickerFixed) {
    // Numbers as everywhere in the tool, with a decimal point whatever the
    // operator's locale.
    setLocale(QLocale::c());
    // A replot paints with the window's next paint, the three plots in one.
    setPlottingHints(QCP::phCacheLabels | QCP::phFastPolylines);
    setBackground(Qt::white);
    axisRect()->setBackground(Qt::white);
    axisRect()->setAutoMargins(QCP::msTop | QCP::msBottom);
    axisRect()->setMargins(QMargins(kPlotLeft, 0, kPlotRight, 0));

    time_ticker_->setSubTickCount(0);
    xAxis->setTicker(time_ticker_);
    xAxis->setTickLabelFont(look::arial(8));
    value_ticker_->setScaleStrategy(QCPAxisTickerFixed::ssNone);
    yAxis->setTicker(value_ticker_);
    yAxis->setSubTicks(false);
    yAxis->setNumberFormat(QStringLiteral("g"));
    yAxis->setTickLabelFont(look::arial(8));
    yAxis->setLabel(scale_.title);
    yAxis->setLabelFont(look::arial(8));

    for (const LineSpec& line : lines_) {
        QCPGraph* graph = addGraph();
        graph->setName(QString::fromStdString(legend_title(line.slot)));
        graph->setPen(QPen(line.colour, 2));
        graph->setLineStyle(QCPGraph::lsLine);  // steps are made in set_graphs()
        // The lines come thinned to the pixel columns, with NaN at each
        // break, which the library's own thinning would lose.
        graph->setAdaptiveSampling(false);
        graphs_.push_back(graph);
        QCPGraph* dots = addGraph();
        dots->setLineStyle(QCPGraph::lsNone);
        dots->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, line.colour, line.colour, kDotSize));
        dots->setAdaptiveSampling(false);
        dots->removeFromLegend();
        dots_.push_back(dots);
    }
    build_legend();
    yAxis->setRange(values_.low, values_.high);
    value_ticker_->setTickStep(values_.high - values_.low);
    setMouseTracking(true);
}

void TrendChart::build_legend() {
    // A row of its own above the plot, its entries side by side from the
    // plot's left edge.
    legend->setVisible(true);
    legend->setFont(look::arial(9));
    legend->setBorderPen(Qt::NoPen);
    legend->setBrush(Qt::NoBrush);
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst, true);
    legend->setColumnSpacing(18);
    legend->setMargins(QMargins(kPlotLeft, 4, kPlotRight, 0));
    for (int i = 0; i < legend->itemCount(); ++i) {
        QCPAbstractLegendItem* item = legend->item(i);
        item->setMaximumSize(item->minimumOuterSizeHint());
    }
    // The legend, as wide as its entries, beside an empty element that
    // takes the rest of the row (a column of the plot's layout is no wider
    // than its narrowest element allows).
    axisRect()->insetLayout()->take(legend);
    auto* row = new QCPLayoutGrid;
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, row);
    plotLayout()->setRowStretchFactor(0, 0.001);
    plotLayout()->setRowSpacing(0);
    row->addElement(0, 0, legend);
    row->addElement(0, 1, new QCPLayoutElement(this));
    row->setColumnSpacing(0);
}

std::vector<int> TrendChart::line_slots() const {
    std::vector<int> out;
    for (const LineSpec& line : lines_) out.push_back(line.slot);
    return out;
}

double TrendChart::column_ms(double from_ms, double to_ms) const {
    return std::max(1.0, to_ms - from_ms) / std::max(1, plot_area().width());
}

void TrendChart::show_range(double from_ms, double to_ms) {
    show_lines(from_ms, to_ms, decimate(series_, line_slots(), from_ms, to_ms, column_ms(from_ms, to_ms)));
}

void TrendChart::show_lines(double from_ms, double to_ms, std::vector<Polyline> lines) {
    from_ms_ = from_ms;
    to_ms_ = std::max(to_ms, from_ms + 1);
    drawn_ = std::move(lines);
    drawn_.resize(lines_.size());

    fit_values();
    QMap<double, QString> ticks;
    const int most = std::max(2, static_cast<int>(plot_area().width() / kTickSpacingPx));
    for (const TimeTick& tick : time_ticks(from_ms_, to_ms_, most)) ticks.insert(tick.at_ms, tick.label);
    time_ticker_->setTicks(ticks);
    xAxis->setRange(from_ms_, to_ms_);
    set_graphs();
    replot();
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
    const ValueRange range = round_range(low - pad, high + pad, kValueSteps);
    if (range == values_) return;
    values_ = range;
    yAxis->setRange(range.low, range.high);
    value_ticker_->setTickStep((range.high - range.low) / std::max(1, range.marks - 1));
}

void TrendChart::set_graphs() {
    const double width = plot_area().width();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Polyline& line = drawn_[i];
        QVector<QCPGraphData> points;
        QVector<QCPGraphData> alone;
        points.reserve(static_cast<qsizetype>(line.points.size() + line.starts.size()));
        for (std::size_t s = 0; s < line.starts.size(); ++s) {
            const std::size_t begin = line.starts[s];
            const std::size_t end = line.segment_end(s);
            // The break, where the stretch before it ends: a held value
            // is not carried over a read that failed.
            if (begin > 0) points.append(QCPGraphData(line.points[begin - 1].t, qQNaN()));
            if (end - begin == 1) alone.append(QCPGraphData(line.points[begin].t, line.points[begin].v));
            points.append(QCPGraphData(line.points[begin].t, line.points[begin].v));
            for (std::size_t k = begin + 1; k < end; ++k) {
                const Point& p = line.points[k];
                const double held = line.points[k - 1].v;
                // A step only where the value changes: a held value is one
                // straight line (zero-length pieces of a stroke show as dots).
                if (lines_[i].step) {
                    if (p.v == held && k + 1 < end) continue;
                    if (p.v != held) points.append(QCPGraphData(p.t, held));
                }
                points.append(QCPGraphData(p.t, p.v));
            }
        }
        graphs_[i]->data()->set(points, true);
        dots_[i]->data()->set(alone, true);
        // A line as dense as the pixels it covers goes up and down within
        // each pixel; stroked 2 px wide with antialiasing, such a zigzag
        // costs the rasteriser a second for a few thousand points, 1 px wide
        // it takes the fast path (a few ms). Sparse lines are drawn bolder.
        const bool dense = static_cast<double>(line.points.size()) > width / 3;
        graphs_[i]->setPen(QPen(lines_[i].colour, dense ? 1 : 2));
    }
}

void TrendChart::set_time_labels_visible(bool visible) {
    xAxis->setTickLabels(visible);
    replot();
}

void TrendChart::resizeEvent(QResizeEvent*) {
    setViewport(rect());
    // The new width decides the columns of the thinning and the ticks.
    updateLayout();
    show_range(from_ms_, to_ms_);
}

double TrendChart::time_at(double x) const { return xAxis->pixelToCoord(x); }

double TrendChart::x_at(double t_ms) const { return xAxis->coordToPixel(t_ms); }

bool TrendChart::in_plot(const QPointF& pos) const { return plot_area().contains(pos.toPoint()); }

QString TrendChart::hover_text(double x) const {
    const double t = time_at(x);
    const double reach = kHoverReachPx * (to_ms_ - from_ms_) / std::max(1, plot_area().width());
    QStringList lines;
    std::optional<std::int64_t> when;
    for (const LineSpec& line : lines_) {
        const auto found = series_.nearest(line.slot, static_cast<std::int64_t>(std::llround(t)),
                                           static_cast<std::int64_t>(std::ceil(reach)));
        if (!found) continue;
        if (!when) when = found->at_ms;
        const QString name = QString::fromUtf8(live_register(line.slot).name.data(),
                                               static_cast<int>(live_register(line.slot).name.size()));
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
    QCustomPlot::mousePressEvent(event);
}

void TrendChart::mouseMoveEvent(QMouseEvent* event) {
    const double x = event->position().x();
    if (dragging_) {
        const double ms_per_px = (to_ms_ - from_ms_) / std::max(1, plot_area().width());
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
    QCustomPlot::mouseMoveEvent(event);
}

void TrendChart::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        unsetCursor();
        event->accept();
        return;
    }
    QCustomPlot::mouseReleaseEvent(event);
}

void TrendChart::mouseDoubleClickEvent(QMouseEvent* event) {
    dragging_ = false;
    unsetCursor();
    emit follow_asked();
    event->accept();
}

}  // namespace ttr::trend
