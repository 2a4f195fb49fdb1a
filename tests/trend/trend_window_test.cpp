// The window "Графики" against the simulated device: polling and the
// operator's reads fill the series, a failed read is a gap, the CSV and the
// copy hold what was read, and the window fits a laptop's screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <algorithm>
#include <cmath>
#include <optional>

#include "csv_reader.h"
#include "modbus/registers.h"
#include "poll_fixture.h"
#include "trend/csv_export.h"
#include "trend/trend.h"
#include "trend/trend_chart.h"
#include "trend/trend_window.h"

namespace ttr::testing {
namespace {

using namespace std::chrono_literals;
using trend::TrendWindow;
namespace slot = trend::slot;

// Gives each test an open trend window over a simulated device with known register values. Tests
// fill the series by polling, by button reads or directly, then look at the window, the charts and
// the files.
class TrendWindowTest : public PollFixture {
protected:
    void SetUp() override {
        PollFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked here before sim and app are used.
        if (HasFatalFailure()) return;
        sim->set_input(ireg::INT_TEMP, 31);
        sim->set_input(ireg::VCC_MV, 23450);
        // The register holds a signed 16-bit number: 0xFFF6 is 65526, and 65526 - 65536 = -10. The
        // tests expect the raw word in the series and -10 in the chart and the CSV.
        sim->set_input(ireg::INT_TEMP_ON, 0xFFF6);
        sim->set_holding(hreg::INPUT, 1);
        sim->set_holding(hreg::CMD, 5);
        app->window().trend_btn->click();
        window = app->trend().window();
        // Stops the test here if there is no window, since the tests use the pointer without
        // checking it again.
        ASSERT_TRUE(window);
    }

    const trend::ValueSeries& series() { return app->trend().series(); }

    // Polls `passes` passes, holding the worker after the last.
    void poll(int passes) {
        // At 5 s the wait after a pass is never as short as a pause, which
        // the held clock would not hold.
        tick(QStringLiteral("5"));
        // wait_held(i) returns once the worker stands in the wait after pass i, and release_one
        // lets it go on to the next. The last wait is not released, so no further pass can add
        // rows while the test counts them.
        for (int i = 1; i <= passes; ++i) {
            ASSERT_TRUE(wait_held(i)) << "pass " << i;
            if (i < passes) sleeper->release_one();
        }
        drain();
    }

    // Splits a line into its unbroken runs. starts holds the index of each run's first point and
    // segment_end is exclusive, so a three-point line with starts 0 and 2 gives runs of two points
    // and one.
    static std::vector<std::vector<double>> stretches(const trend::Polyline& line) {
        std::vector<std::vector<double>> out;
        for (std::size_t s = 0; s < line.starts.size(); ++s) {
            out.emplace_back();
            for (std::size_t k = line.starts[s]; k < line.segment_end(s); ++k) out.back().push_back(line.points[k].v);
        }
        return out;
    }

    // A graph's values; a break (NaN) as nullopt.
    static std::vector<std::optional<double>> plotted(const QCPGraph* graph) {
        std::vector<std::optional<double>> out;
        for (const QCPGraphData& point : *graph->data()) {
            // NaN is unequal even to itself, so a vector holding it could never match an expected
            // one; two nullopts do compare equal.
            out.push_back(std::isnan(point.value) ? std::nullopt : std::optional<double>(point.value));
        }
        return out;
    }

    // Borrowed from the application and set in SetUp; the fixture does not delete it.
    TrendWindow* window = nullptr;
    // Deletes itself and its files when the fixture is destroyed, so tests need no clean-up of
    // their own.
    QTemporaryDir dir;
};

TEST_F(TrendWindowTest, PassesFillTheSeriesAFailedReadIsAGapAndTheCsvAndCopyHoldThem) {
    // The second pass cannot read the supply.
    sim->add_fault({sim::fault::Silence{}, fn::kReadInput, ireg::VCC_MV, 1, 1});
    // The fault's last two numbers let one supply read through and then spoil one, so passes 1 and
    // 3 read 23450 and pass 2 gets silence. It has to be in place before polling starts.
    poll(3);

    // 13 reads a pass, 14 in the third.
    ASSERT_EQ(series().row_count(), 3u);
    // 13 + 13 + 14 = 40. The silent read is among them, because a failed read is stored as a
    // reading without a value.
    EXPECT_EQ(series().reading_count(), 40u);
    for (std::size_t row = 0; row < 3; ++row) {
        const auto values = series().row_values(row);
        EXPECT_EQ(values[slot::INT_TEMP], 31) << row;
        EXPECT_EQ(values[slot::INT_TEMP_ON], 0xFFF6) << row;
        EXPECT_EQ(values[slot::INPUT], 1) << row;
        EXPECT_EQ(values[slot::CMD], 5) << row;
        EXPECT_EQ(values[slot::VCC_MV], row == 1 ? std::nullopt : std::optional<int>(23450)) << row;
        EXPECT_EQ(series().row(row).address, 1);
    }
    // Only the first pass after polling starts is marked fresh. The mark breaks the drawn line, so
    // having it on later passes would cut the curves apart.
    EXPECT_TRUE(series().row(0).fresh);
    EXPECT_FALSE(series().row(1).fresh);

    // Drawn: the supply breaks where the read failed; the rest is whole.
    window->redraw();
    // 23450 mV is drawn as 23.45 V. The two good reads must not be joined across the failed one,
    // hence two runs of one value.
    EXPECT_EQ(stretches(window->supply_chart->drawn()[0]), (std::vector<std::vector<double>>{{23.45}, {23.45}}));
    EXPECT_EQ(window->temperature_chart->drawn()[0].starts.size(), 1u);
    // So does the plotted line, and each value alone between breaks is a dot.
    using Plotted = std::vector<std::optional<double>>;
    EXPECT_EQ(plotted(window->supply_chart->line_graph(0)), (Plotted{23.45, std::nullopt, 23.45}));
    // A line through a single point has no length and would not be seen, so lone values go to a
    // second graph as dots.
    EXPECT_EQ(plotted(window->supply_chart->dots_graph(0)), (Plotted{23.45, 23.45}));
    // Three equal temperatures stay three points, unlike the threshold in graph 2, whose three
    // reads shrink to their two ends.
    EXPECT_EQ(plotted(window->temperature_chart->line_graph(0)), (Plotted{31, 31, 31}));
    EXPECT_EQ(plotted(window->temperature_chart->dots_graph(0)), Plotted{});
    // A held threshold is one straight line from its first read to its last.
    EXPECT_EQ(plotted(window->temperature_chart->line_graph(2)), (Plotted{-10, -10}));
    // The supply's marks have fractions, with a point on a Russian desktop too.
    const QVector<QString> marks = window->supply_chart->value_axis()->tickVectorLabels();
    ASSERT_FALSE(marks.isEmpty());
    EXPECT_TRUE(std::any_of(marks.begin(), marks.end(), [](const QString& m) { return m.contains(u'.'); }));
    for (const QString& mark : marks) EXPECT_FALSE(mark.contains(u',')) << mark.toStdString();
    EXPECT_EQ(window->temperature_chart->drawn()[2].points.front().v, -10);
    // The axis has to span all the lines in the chart, from the threshold at -10 to at least the
    // temperature at 31.
    EXPECT_LE(window->temperature_chart->value_axis()->range().lower, -10);
    EXPECT_GE(window->temperature_chart->value_axis()->range().upper, 31);
    EXPECT_EQ(window->view(), TrendWindow::View::LastTenMinutes);
    // While following, the view ends at the last reading and not at the current time. Millisecond
    // times fit a double exactly, so plain equality works.
    EXPECT_EQ(window->to_ms(), static_cast<double>(series().last_ms()));

    // The CSV, read back with a parser of our own.
    const QString path = dir.filePath(QStringLiteral("values.csv"));
    // The answer is queued before the click, because the click itself asks for the file name; with
    // no answer queued the dialog counts as cancelled.
    dialogs->answer_save(path);
    window->save_csv_btn->click();
    const auto save_calls = dialogs->of_kind(ScriptedDialogs::Kind::SaveFile);
    ASSERT_EQ(save_calls.size(), 1u);
    const QRegularExpression default_name(QStringLiteral("^ttr_values_\\d{8}_\\d{6}\\.csv$"));
    EXPECT_TRUE(save_calls[0].save.initial_file.contains(default_name)) << save_calls[0].save.initial_file.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto table = read_csv(file.readAll());
    ASSERT_EQ(table.size(), 4u);
    // The name must match a heading exactly, unit included. For a missing name indexOf gives -1,
    // which the cast turns into a huge, unusable index.
    const auto column = [&](const QString& name) { return static_cast<std::size_t>(table[0].indexOf(name)); };
    EXPECT_EQ(table[0].front(), QStringLiteral("Время"));
    EXPECT_EQ(table[0][1], QStringLiteral("Адрес"));
    // Time, address and the thirteen live registers.
    EXPECT_EQ(table[0].size(), 15);
    for (std::size_t row = 1; row <= 3; ++row) {
        EXPECT_EQ(table[row].size(), 15) << row;
        // Row 0 of the table is the header, so table row 1 belongs to series row 0. Dividing by
        // 1000 compares whole seconds.
        EXPECT_EQ(QDateTime::fromString(table[row][0], Qt::ISODate).toMSecsSinceEpoch() / 1000,
                  series().row(row - 1).start_ms / 1000);
        EXPECT_EQ(table[row][1], QStringLiteral("1"));
        EXPECT_EQ(table[row][column(QStringLiteral("INT_TEMP (°C)"))], QStringLiteral("31"));
        EXPECT_EQ(table[row][column(QStringLiteral("INT_TEMP_ON (°C)"))], QStringLiteral("-10"));
        // This class's SetUp sets neither the 85 here nor the 16 below; both are what the
        // simulated device holds after the base fixture's set-up.
        EXPECT_EQ(table[row][column(QStringLiteral("INT_TEMP_OFF (°C)"))], QStringLiteral("85"));
        EXPECT_EQ(table[row][column(QStringLiteral("SYS_STATUS"))], QStringLiteral("16"));
        EXPECT_EQ(table[row][column(QStringLiteral("INPUT"))], QStringLiteral("1"));
        EXPECT_EQ(table[row][column(QStringLiteral("CMD"))], QStringLiteral("5"));
        // A failed read leaves the cell empty, since a 0 would look like a measured voltage. With
        // the header at 0, the second pass is row 2.
        EXPECT_EQ(table[row][column(QStringLiteral("VCC_MV (В)"))], row == 2 ? QString() : QStringLiteral("23.45"));
    }
    EXPECT_TRUE(log_messages().contains(QStringLiteral("💾 Значения сохранены в CSV: %1 (строк: 3)").arg(path)));

    // The copy: the rows in view, tab-separated.
    window->copy_btn->click();
    // Skipping empty parts drops the piece after the final line end. A row with blank cells
    // survives, as it still contains tabs.
    const QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(copied.size(), 4);
    EXPECT_TRUE(copied[0].startsWith(QStringLiteral("Время\tАдрес\tNHWD_TIMEOUT_S")));
    EXPECT_EQ(copied[2].split(QLatin1Char('\t'))[column(QStringLiteral("VCC_MV (В)"))], QString());
    EXPECT_EQ(copied[3].split(QLatin1Char('\t'))[column(QStringLiteral("VCC_MV (В)"))], QStringLiteral("23.45"));
    // Zoomed to the last pass alone, only its row.
    window->show_range(static_cast<double>(series().row(2).start_ms) - 1, static_cast<double>(series().last_ms()));
    window->copy_btn->click();
    // The range begins 1 ms before the third row, which shuts out the second: the header and one
    // row remain.
    EXPECT_EQ(QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2);
}

TEST_F(TrendWindowTest, TheOperatorsReadsGoToTheSeriesAsRowsOfTheirOwn) {
    app->widgets().temp_btn->click();
    // Added between the two clicks, with nothing to skip, so the first temperature read is
    // answered and the second meets silence.
    sim->add_fault({sim::fault::Silence{}, fn::kReadInput, ireg::INT_TEMP, 0, 1});
    app->widgets().temp_btn->click();
    app->widgets().param_var.set(QStringLiteral("CMD"));
    app->widgets().param_get_btn->click();
    drain();

    ASSERT_EQ(series().row_count(), 3u);
    EXPECT_EQ(series().row_values(0)[slot::INT_TEMP], 31);
    ASSERT_EQ(series().row(1).count, 1u);
    // row_values gives nullopt both for a failed read and for a register that was not read at all.
    // Looking at the stored reading tells them apart: the row has one reading, and it has no
    // value.
    EXPECT_EQ(series().reading(series().row(1).first).shown, 0);  // the silent read: a gap
    EXPECT_EQ(series().row_values(2)[slot::CMD], 5);
    // No polling was started, so none of these rows may break the line as a restart would.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(series().row(i).fresh);
    // The window shows them once it redraws.
    window->redraw();
    // The failed read adds no point, and the third row holds CMD alone, which leaves a single run
    // with one temperature.
    EXPECT_EQ(stretches(window->temperature_chart->drawn()[0]), (std::vector<std::vector<double>>{{31}}));
}

TEST_F(TrendWindowTest, ACsvThatCannotBeWrittenSaysSoInABoxAndInTheLog) {
    app->widgets().temp_btn->click();
    drain();
    // A plain file stands where the path needs a directory, so the save fails whatever rights the
    // test runs with; a write-protected directory would not stop an administrator.
    QFile blocker(dir.filePath(QStringLiteral("not_a_directory")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    dialogs->answer_save(blocker.fileName() + QStringLiteral("/values.csv"));
    window->save_csv_btn->click();

    const auto boxes = errors();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Ошибка"));
    // Only the beginning is compared, which leaves the rest of the message free to differ between
    // systems.
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Не удалось сохранить CSV:\n"))) << boxes[0].text.toStdString();
    const QStringList lines = log_messages();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.back().startsWith(QStringLiteral("❌ Ошибка сохранения CSV: "))) << lines.back().toStdString();
    EXPECT_FALSE(QFile::exists(blocker.fileName() + QStringLiteral("/values.csv")));

    // Cancelling writes nothing and says nothing.
    const int lines_before = log_count();
    window->save_csv_btn->click();  // no answer left: cancelled
    EXPECT_EQ(log_count(), lines_before);
    // errors() still holds the box from the failed save, so a count of 1 means that cancelling
    // added none.
    EXPECT_EQ(errors().size(), 1u);
}

TEST_F(TrendWindowTest, TheButtonStandsLeftOfHelpLikeItAndOpensOneWindow) {
    EXPECT_EQ(app->window().trend_btn->text(), QStringLiteral("Графики"));
    EXPECT_EQ(app->window().trend_btn->font(), app->window().help_btn->font());
    EXPECT_EQ(app->window().trend_btn->styleSheet(), app->window().help_btn->styleSheet());
    EXPECT_EQ(app->window().trend_btn->width(), app->window().help_btn->width());
    // Positions are settled by the layout once the window is shown and its events have run; before
    // that the comparisons below would be meaningless.
    app->window().root->show();
    QCoreApplication::processEvents();
    // Both corners are mapped to the root, giving common coordinates even if the buttons have
    // different parents. The right edge of one must lie before the left edge of the other.
    EXPECT_LT(app->window().trend_btn->mapTo(app->window().root, QPoint()).x() + app->window().trend_btn->width(),
              app->window().help_btn->mapTo(app->window().root, QPoint()).x());
    EXPECT_EQ(app->window().trend_btn->mapTo(app->window().root, QPoint()).y(), app->window().help_btn->mapTo(app->window().root, QPoint()).y());

    EXPECT_EQ(window->windowTitle(), QStringLiteral("Графики — Управление ТТР"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    // Closing must hide the window without deleting it, because the same pointer is used again
    // below.
    window->close();
    EXPECT_FALSE(window->isVisible());
    app->window().trend_btn->click();  // opens the same window again
    EXPECT_EQ(app->trend().window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(app->window().root->findChildren<TrendWindow*>().size(), 1);
}

TEST_F(TrendWindowTest, At1366x768EveryControlShowsWhole) {
    const QSize size = trend::trend_window_size(QRect(0, 0, 1366, 728));
    EXPECT_LE(size.width(), 1366);
    EXPECT_LE(size.height(), 728);
    // A layout's minimum height larger than this would keep resize from reaching the size, and the
    // window would run off the screen.
    EXPECT_LE(window->minimumSizeHint().height(), size.height());
    window->resize(size);
    QCoreApplication::processEvents();
    const QList<QWidget*> controls = {window->temperature_chart, window->supply_chart,     window->channel_chart,
                                      window->last_ten_btn,      window->all_btn,          window->copy_btn,
                                      window->save_csv_btn,      window->reset_stats_btn,  window->stats_counts_label,
                                      window->stats_time_label,  window->stats_refused_label,
                                      window->stats_exceptions_label};
    const QRect inside = window->rect();
    std::vector<QRect> places;
    for (QWidget* w : controls) {
        // Each control's position is relative to its own parent, so it is mapped to the window
        // before being compared with the others.
        const QRect place(w->mapTo(window, QPoint()), w->size());
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
        EXPECT_TRUE(inside.contains(place)) << w->objectName().toStdString();
        EXPECT_GE(w->height(), std::min(w->sizeHint().height(), w->minimumSizeHint().height()))
            << w->objectName().toStdString();
        // Comparing with the controls already placed covers every pair once.
        for (const QRect& other : places) EXPECT_FALSE(place.intersects(other)) << w->objectName().toStdString();
        places.push_back(place);
    }
    // The plots line up: the same time is at the same x in all three.
    const QRect top = window->temperature_chart->plot_area();
    for (auto* chart : {window->temperature_chart, window->supply_chart, window->channel_chart}) {
        EXPECT_GE(chart->height(), 120);
        EXPECT_EQ(chart->mapTo(window, chart->plot_area().topLeft()).x(),
                  window->temperature_chart->mapTo(window, top.topLeft()).x());
        // The plot areas must also agree in each chart's own coordinates, since a pixel is turned
        // into a time there: equal left and right edges give equal scales.
        EXPECT_EQ(chart->plot_area().left(), top.left());
        EXPECT_EQ(chart->plot_area().right(), top.right());
        EXPECT_GE(chart->plot_area().height(), 60);
    }
}

TEST_F(TrendWindowTest, WheelZoomsDragPansDoubleClickFollowsAndAllShowsTheSession) {
    // Half an hour of readings, one a minute, without a device.
    auto& s = app->trend().series();
    // Starting half an hour back puts the last of the 31 passes at about the present moment.
    const std::int64_t start = QDateTime::currentMSecsSinceEpoch() - 30 * 60'000;
    for (int i = 0; i <= 30; ++i) {
        s.begin_pass(start + i * 60'000, 1, i == 0);
        s.add(start + i * 60'000 + 100, 1, slot::INT_TEMP, 20 + i);
        // Integer division makes blocks of ten: minutes 0 to 9 give 0, 10 to 19 give 1, 20 to 29
        // give 0, and minute 30 gives 1 again.
        s.add(start + i * 60'000 + 200, 1, slot::INPUT, i / 10 % 2);  // 10 min closed, 10 open ...
        s.end_pass();
    }
    window->resize(trend::trend_window_size(QRect(0, 0, 1366, 728)));
    QCoreApplication::processEvents();
    window->redraw();
    EXPECT_EQ(window->to_ms() - window->from_ms(), TrendWindow::kFollowSpanMs);
    EXPECT_TRUE(window->last_ten_btn->isChecked());

    auto* chart = window->temperature_chart;
    const QPoint middle(chart->width() / 2, chart->height() / 2);
    const double span = window->to_ms() - window->from_ms();
    QWheelEvent wheel(middle, chart->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers the event before it returns, so the new view can be checked at once. The
    // angle of 120 is one notch of an ordinary wheel.
    QApplication::sendEvent(chart, &wheel);
    EXPECT_EQ(window->view(), TrendWindow::View::Chosen);
    // One notch in keeps 0.8 of the span, so 600,000 ms would become 480,000.
    EXPECT_NEAR(window->to_ms() - window->from_ms(), span * 0.8, 1);
    EXPECT_FALSE(window->last_ten_btn->isChecked());
    EXPECT_FALSE(window->all_btn->isChecked());
    // A new reading does not move a chosen view.
    const double from = window->from_ms();
    // Added outside a pass, this reading is a row of its own at minute 31. It becomes the
    // session's last time and last temperature, which the checks further down rely on.
    s.add(start + 31 * 60'000, 1, slot::INT_TEMP, 60);
    window->redraw();
    EXPECT_EQ(window->from_ms(), from);

    // Dragging to the right shows earlier times.
    QTest::mousePress(chart, Qt::LeftButton, {}, middle);
    QTest::mouseMove(chart, middle + QPoint(100, 0));
    QTest::mouseRelease(chart, Qt::LeftButton, {}, middle + QPoint(100, 0));
    EXPECT_LT(window->from_ms(), from);
    // Dragging moves both ends by the same amount, so the zoomed span stays as it was.
    EXPECT_NEAR(window->to_ms() - window->from_ms(), span * 0.8, 1);

    // Hovering names the time and the value nearest the pointer, and
    // nothing far from any.
    const std::int64_t shown = start + 25 * 60'000 + 100;
    // The reading at minute 25 has to be inside the view after the drag, or its pixel would lie
    // outside the plot. Its value is 20 + 25 = 45.
    ASSERT_GT(static_cast<double>(shown), window->from_ms());
    ASSERT_LT(static_cast<double>(shown), window->to_ms());
    // Two pixels off the point, the text still gives the reading's own time and not the time under
    // the pointer.
    EXPECT_EQ(chart->hover_text(chart->x_at(static_cast<double>(shown)) + 2),
              QDateTime::fromMSecsSinceEpoch(shown).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) +
                  QStringLiteral("\nINT_TEMP: 45 °C"));
    // Halfway between the readings of minutes 25 and 26 the nearest is 30 s away, too far to be
    // named.
    EXPECT_EQ(chart->hover_text(chart->x_at(static_cast<double>(shown + 30'000))), QString());

    QTest::mouseDClick(chart, Qt::LeftButton, {}, middle);
    // A double click leaves the chosen range and goes back to the mode used before it, here the
    // last ten minutes.
    EXPECT_EQ(window->view(), TrendWindow::View::LastTenMinutes);
    EXPECT_EQ(window->to_ms(), static_cast<double>(s.last_ms()));

    window->all_btn->click();
    EXPECT_EQ(window->view(), TrendWindow::View::All);
    // The session begins at the first row's start, which is 100 ms before the first temperature
    // reading.
    EXPECT_EQ(window->from_ms(), static_cast<double>(start));
    EXPECT_EQ(window->to_ms(), static_cast<double>(s.last_ms()));
    EXPECT_EQ(window->temperature_chart->drawn()[0].points.front().v, 20);
    EXPECT_EQ(window->temperature_chart->drawn()[0].points.back().v, 60);
    // The channel is held until the read that saw it change, and steps there.
    std::vector<std::pair<double, double>> corners;
    for (const QCPGraphData& p : *window->channel_chart->line_graph(0)->data()) corners.emplace_back(p.key, p.value);
    const auto at = [&](int minute) { return static_cast<double>(start + minute * 60'000 + 200); };
    // A change gives two points at the same time, the old value and then the new, which draws an
    // upright step. Reads that change nothing are dropped, so 31 reads become seven corners. The
    // line ends at minute 30, because the reading at minute 31 was a temperature only.
    EXPECT_EQ(corners, (std::vector<std::pair<double, double>>{
                           {at(0), 0}, {at(10), 0}, {at(10), 1}, {at(20), 1}, {at(20), 0}, {at(30), 0}, {at(30), 1}}));
    // A double click now returns to the whole session.
    QWheelEvent back(middle, chart->mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart, &back);
    // Zooming out from the whole session also counts as a chosen range, so All is no longer
    // followed until the double click.
    EXPECT_EQ(window->view(), TrendWindow::View::Chosen);
    QTest::mouseDClick(chart, Qt::LeftButton, {}, middle);
    EXPECT_EQ(window->view(), TrendWindow::View::All);
}

}  // namespace
}  // namespace ttr::testing
