/*
 * Keeps one time range, from_ms_ to to_ms_, in step across three stacked charts, with the export
 * and link figures below. In the two following views redraw() works the range out from the series;
 * in Chosen it draws the range as it stands. A chart's zoom and pan signals end in show_range(),
 * which switches to Chosen, while the view buttons and follow_asked go to follow(), which switches
 * back. New readings come in through series_changed(), which only starts a timer, so a burst costs
 * one redraw. The statistics labels are filled separately by refresh_statistics().
 */
#include "trend/trend_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "trend/csv_export.h"
#include "trend/decimate.h"
#include "trend/link_stats.h"
#include "trend/trend_chart.h"
#include "trend/value_series.h"
#include "ui/look.h"
#include "ui/tool_window.h"

namespace ttr::trend {

namespace {

constexpr int kRedrawDelayMs = 250;
constexpr int kStatsPeriodMs = 1000;
// Limits of a chosen span, from 10 seconds to 90 days; both show_range() and zoom() clamp to them.
constexpr double kShortestSpanMs = 10 * 1000.0;
constexpr double kLongestSpanMs = 90.0 * 24 * 3600 * 1000;
// The All view is never narrower than this, so a series holding a single moment still gets a range
// of non-zero width.
constexpr double kShortestWholeMs = 60 * 1000.0;
const QSize kUsualSize(1200, 700);

QPushButton* make_button(QWidget* parent, const QString& text, const char* colour, int chars, bool checkable = false) {
    auto* button = new QPushButton(text, parent);
    button->setFont(look::arial(9, true));
    look::set_foreground(button, look::kWhite);
    look::set_background(button, QLatin1String(colour));
    look::set_relief(button, look::Relief::Raised);
    look::set_width_chars(button, chars);
    button->setCheckable(checkable);
    return button;
}

QLabel* make_label(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(look::arial(9));
    look::set_foreground(label, look::kTitleFg);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The unit of a slot's register, as the axis title writes it.
QString unit_text(int slot) {
    const std::string_view unit = live_register(slot).unit();
    // A string_view need not end in a null character, so the length is passed along with the
    // pointer.
    return QString::fromUtf8(unit.data(), static_cast<qsizetype>(unit.size()));
}

}  // namespace

QSize trend_window_size(const QRect& work_area) { return look::tool_window_size(kUsualSize, work_area); }

TrendWindow::TrendWindow(Deps deps, QWidget* owner)
    : ToolWindow(owner, QStringLiteral("trend_window"), QStringLiteral("Графики — Управление ТТР")),
      deps_(std::move(deps)), redraw_timer_(new QTimer(this)) {

    // In each line the last flag marks a stepped line: the two thresholds hold their value until
    // the next reading, the measured temperature does not. The 2.0 is the least span of the value
    // axis, so small changes are not stretched over the whole plot.
    temperature_chart = new TrendChart(deps_.series,
                                       {{slot::INT_TEMP, QColor(0xe7, 0x4c, 0x3c), false},
                                        {slot::INT_TEMP_OFF, QColor(0x8e, 0x44, 0xad), true},
                                        {slot::INT_TEMP_ON, QColor(0x29, 0x80, 0xb9), true}},
                                       {QStringLiteral("Температура, %1").arg(unit_text(slot::INT_TEMP)), 2.0, false}, this);
    supply_chart = new TrendChart(deps_.series, {{slot::VCC_MV, QColor(0xf3, 0x9c, 0x12), false}},
                                  {QStringLiteral("Питание, %1").arg(unit_text(slot::VCC_MV)), 0.2, false}, this);
    // Both lines are switch states, so they are stepped and the axis keeps 0 and 1 in view even
    // while the state never changes.
    channel_chart = new TrendChart(deps_.series,
                                   {{slot::INPUT, QColor(0x27, 0xae, 0x60), true},
                                    {slot::CMD, QColor(0x34, 0x49, 0x5e), true}},
                                   {QStringLiteral("Канал"), 1.0, true}, this);
    temperature_chart->setObjectName(QStringLiteral("temperature_chart"));
    supply_chart->setObjectName(QStringLiteral("supply_chart"));
    channel_chart->setObjectName(QStringLiteral("channel_chart"));
    // The plots share one time range, so the labels under the lowest one serve all three.
    temperature_chart->set_time_labels_visible(false);
    supply_chart->set_time_labels_visible(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    for (TrendChart* chart : {temperature_chart, supply_chart, channel_chart}) {
        chart->setMinimumHeight(120);
        column->addWidget(chart, 1);
        connect(chart, &TrendChart::zoom_asked, this, &TrendWindow::zoom);
        connect(chart, &TrendChart::pan_asked, this, &TrendWindow::pan);
        // followed_ is read when the signal arrives, not when it is connected, so the chart goes
        // back to whichever following view was used last.
        connect(chart, &TrendChart::follow_asked, this, [this] { follow(followed_); });
    }
    column->addWidget(build_controls());
    column->addWidget(build_statistics());
    look::install_style_sheet(this);

    redraw_timer_->setSingleShot(true);
    redraw_timer_->setInterval(kRedrawDelayMs);
    connect(redraw_timer_, &QTimer::timeout, this, &TrendWindow::redraw);
    stop_on_hide(redraw_timer_);
    look_while_shown(kStatsPeriodMs, [this] { refresh_statistics(); }, [this] { redraw(); });

    look::fit_tool_window(this, owner, kUsualSize);
    // These calls need everything built above: the first uses the buttons, redraw() the charts and
    // refresh_statistics() the labels, all of which are null until then.
    show_view_buttons();
    redraw();
    refresh_statistics();
}

QWidget* TrendWindow::build_controls() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    last_ten_btn = make_button(row, QStringLiteral("10 мин"), "#3498db", 8, true);
    all_btn = make_button(row, QStringLiteral("Все"), "#3498db", 8, true);
    last_ten_btn->setObjectName(QStringLiteral("last_ten_btn"));
    all_btn->setObjectName(QStringLiteral("all_btn"));
    auto* hint = new QLabel(QStringLiteral("Колесо мыши — масштаб, перетаскивание — сдвиг, двойной щелчок — слежение"),
                            row);
    hint->setFont(look::arial(8));
    look::set_foreground(hint, QStringLiteral("#7f8c8d"));
    copy_btn = make_button(row, QStringLiteral("Копировать"), "#34495e", 12);
    save_csv_btn = make_button(row, QStringLiteral("Сохранить CSV…"), "#27ae60", 16);
    copy_btn->setObjectName(QStringLiteral("copy_btn"));
    save_csv_btn->setObjectName(QStringLiteral("save_csv_btn"));
    layout->addWidget(last_ten_btn);
    layout->addWidget(all_btn);
    layout->addSpacing(10);
    layout->addWidget(hint, 1);
    layout->addWidget(copy_btn);
    layout->addWidget(save_csv_btn);

    // A click toggles a checkable button before this runs, so clicking the active view would
    // uncheck it. follow() sets both buttons from view_ again, which keeps the active one checked.
    connect(last_ten_btn, &QPushButton::clicked, this, [this] { follow(View::LastTenMinutes); });
    connect(all_btn, &QPushButton::clicked, this, [this] { follow(View::All); });
    connect(copy_btn, &QPushButton::clicked, this, &TrendWindow::copy_visible);
    connect(save_csv_btn, &QPushButton::clicked, this, &TrendWindow::save_csv);
    return row;
}

QWidget* TrendWindow::build_statistics() {
    auto* box = new QGroupBox(QStringLiteral("Статистика обмена (текущее подключение)"), this);
    box->setFont(look::arial(9, true));
    look::set_foreground(box, look::kTitleFg);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(8, 4, 8, 4);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    stats_counts_label = make_label(box, "stats_counts_label");
    stats_time_label = make_label(box, "stats_time_label");
    stats_refused_label = make_label(box, "stats_refused_label");
    stats_exceptions_label = make_label(box, "stats_exceptions_label");
    for (QLabel* label : {stats_counts_label, stats_time_label, stats_refused_label, stats_exceptions_label}) {
        lines->addWidget(label);
    }
    layout->addLayout(lines, 1);
    reset_stats_btn = make_button(box, QStringLiteral("Сбросить"), "#95a5a6", 10);
    reset_stats_btn->setObjectName(QStringLiteral("reset_stats_btn"));
    layout->addWidget(reset_stats_btn, 0, Qt::AlignBottom);
    connect(reset_stats_btn, &QPushButton::clicked, this, [this] {
        deps_.stats.reset();
        // Shows the cleared figures at once instead of at the next periodic refresh.
        refresh_statistics();
    });
    return box;
}

void TrendWindow::series_changed() {
    // A chosen range stands still, so new readings do not redraw it, and a hidden window is left
    // alone. A running timer is not restarted: with changes every 100 ms, restarting the 250 ms
    // delay each time would put the redraw off for as long as they kept coming.
    if (isVisible() && view_ != View::Chosen && !redraw_timer_->isActive()) redraw_timer_->start();
}

void TrendWindow::redraw() {
    const ValueSeries& series = deps_.series;
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
    switch (view_) {
    case View::LastTenMinutes:
        // The right edge is the last reading, not the clock, so when readings stop the last ten
        // minutes of data stay in view instead of sliding away.
        to_ms_ = series.empty() ? now : static_cast<double>(series.last_ms());
        from_ms_ = to_ms_ - kFollowSpanMs;
        break;
    case View::All:
        from_ms_ = series.empty() ? now - kShortestWholeMs : static_cast<double>(series.first_ms());
        // A series of 20 seconds is shown over 60, with the spare 40 on the right; one of two
        // hours ends at its last reading. An empty series gives the minute up to now.
        to_ms_ = std::max(series.empty() ? now : static_cast<double>(series.last_ms()), from_ms_ + kShortestWholeMs);
        break;
    case View::Chosen:
        break;
    }
    // One pass over the series for the lines of all three plots, which
    // share their width.
    const std::vector<TrendChart*> charts = {temperature_chart, supply_chart, channel_chart};
    std::vector<int> slots_drawn;
    for (TrendChart* chart : charts) {
        const auto own = chart->line_slots();
        slots_drawn.insert(slots_drawn.end(), own.begin(), own.end());
    }
    // The temperature chart's column width stands for all three. The lines are handed out below by
    // position, so they must come back one per slot in the order of slots_drawn: three for
    // temperature, one for supply, two for the channel.
    std::vector<Polyline> lines =
        decimate(series, slots_drawn, from_ms_, to_ms_, temperature_chart->column_ms(from_ms_, to_ms_));
    auto next = lines.begin();
    for (TrendChart* chart : charts) {
        const auto count = static_cast<std::ptrdiff_t>(chart->line_slots().size());
        // The move iterators take the points out of lines instead of copying them; each stretch is
        // visited once, so nothing reads a line that was moved from.
        chart->show_lines(from_ms_, to_ms_, std::vector<Polyline>(std::make_move_iterator(next),
                                                                   std::make_move_iterator(next + count)));
        next += count;
    }
}

// A span outside the limits is corrected around its middle: 0 to 4 s becomes -3 to 7 s. Ends given
// in reverse make a negative span, which is clamped to 10 s in the same way.
void TrendWindow::show_range(double from_ms, double to_ms) {
    const double span = std::clamp(to_ms - from_ms, kShortestSpanMs, kLongestSpanMs);
    const double middle = (from_ms + to_ms) / 2;
    from_ms_ = middle - span / 2;
    to_ms_ = middle + span / 2;
    view_ = View::Chosen;
    show_view_buttons();
    redraw();
}

void TrendWindow::follow(View view) {
    // Chosen has no range of its own to follow, so it falls back to the ten minutes. show_range()
    // changes view_ but not followed_, which is how the last following view is remembered.
    view_ = view == View::Chosen ? View::LastTenMinutes : view;
    followed_ = view_;
    show_view_buttons();
    redraw();
}

void TrendWindow::zoom(double centre_ms, double factor) {
    // Clamped here as well as in show_range(), which would correct the span around its middle and
    // so move the time under the pointer.
    const double span = std::clamp((to_ms_ - from_ms_) * factor, kShortestSpanMs, kLongestSpanMs);
    // The time under the pointer stays under it.
    const double share = to_ms_ > from_ms_ ? (centre_ms - from_ms_) / (to_ms_ - from_ms_) : 0.5;
    // With 0 to 100 s shown, a centre of 25 s and a factor of 0.5, the span is 50 s and the share
    // 0.25. The range becomes 12.5 to 62.5 s, and 25 s is still a quarter of the way in.
    const double from = centre_ms - share * span;
    show_range(from, from + span);
}

void TrendWindow::pan(double delta_ms) { show_range(from_ms_ + delta_ms, to_ms_ + delta_ms); }

void TrendWindow::show_view_buttons() {
    last_ten_btn->setChecked(view_ == View::LastTenMinutes);
    all_btn->setChecked(view_ == View::All);
}

void TrendWindow::save_csv() {
    // The qualifier is needed because the member of the same name hides the free function. It is
    // given the whole series, whereas copy_visible() passes the visible range. An empty result
    // writes nothing to the log.
    const auto line = trend::save_csv(deps_.series, deps_.dialogs, this, deps_.csv_folder,
                                      QDateTime::currentDateTime());
    if (line && deps_.log) deps_.log(*line);
}

void TrendWindow::copy_visible() {
    const QString text = tsv_text(deps_.series, from_ms_, to_ms_);
    QGuiApplication::clipboard()->setText(text);
    // One line break is not counted as a row, so a text with four logs 3 rows; the lower bound
    // makes an empty text 0 rather than -1.
    const auto rows = std::max<qsizetype>(0, text.count(QLatin1Char('\n')) - 1);
    if (deps_.log) deps_.log(QStringLiteral("📋 Скопированы значения графиков: строк %1").arg(rows));
}

void TrendWindow::refresh_statistics() {
    // All four labels are filled from this one copy, so their numbers belong to the same moment.
    const LinkFigures f = deps_.stats.figures();
    stats_counts_label->setText(
        QStringLiteral("Запросов: %1    Ответов без ошибок: %2    Без ответа: %3    Отвергнуто: %4    "
                       "Исключений: %5    Отброшено устаревших байтов: %6")
            .arg(f.requests)
            .arg(f.good)
            .arg(f.no_reply)
            .arg(f.refused_total())
            .arg(f.exceptions_total())
            .arg(f.stale_bytes));
    // The four times are dereferenced only when at least one reply was timed. In the text, the
    // percent sign after 95 is followed by a space, so arg() does not take it for a placeholder.
    stats_time_label->setText(
        f.timed == 0 ? QStringLiteral("Время ответа: нет ответов")
                     : QStringLiteral("Время ответа (от конца запроса до последнего байта ответа): мин %1 мс, "
                                      "среднее %2 мс, 95% %3 мс, макс %4 мс")
                           .arg(milliseconds_text(*f.min_ms), milliseconds_text(*f.mean_ms),
                                milliseconds_text(*f.p95_ms), milliseconds_text(*f.max_ms)));
    const auto listed = [](const QStringList& items) {
        return items.isEmpty() ? QStringLiteral("нет") : items.join(QStringLiteral("; "));
    };
    QStringList reasons;
    for (const auto& [kind, count] : f.refused) {
        reasons << QStringLiteral("%1: %2").arg(refusal_text(kind)).arg(count);
    }
    stats_refused_label->setText(QStringLiteral("Отвергнутые ответы: %1").arg(listed(reasons)));
    QStringList codes;
    for (const auto& [code, count] : f.exceptions) {
        codes << QStringLiteral("%1: %2").arg(exception_text(code)).arg(count);
    }
    stats_exceptions_label->setText(QStringLiteral("Исключения: %1").arg(listed(codes)));
}

}  // namespace ttr::trend
