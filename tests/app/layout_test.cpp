// The window on a field laptop's screen: it opens at the work area, the log
// gives up height first, and below the panels' own size the content scrolls
// instead of squeezing widgets onto each other.
#include <QFontMetrics>
#include <QGroupBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "app_fixture.h"
#include "ui/main_window.h"

namespace ttr {
namespace {

TEST(OpeningSize, IsTheUsualSizeOrTheWorkAreaWhereThatIsSmaller) {
    const std::pair<QRect, QSize> cases[] = {
        {{0, 0, 1920, 1040}, {1400, 900}}, {{0, 0, 1400, 900}, {1400, 900}}, {{0, 0, 1366, 728}, {1366, 728}},
        {{0, 0, 1024, 600}, {1024, 600}},  {{0, 0, 1600, 800}, {1400, 800}}, {{0, 0, 0, 0}, {1400, 900}},
    };
    for (const auto& [area, size] : cases) EXPECT_EQ(opening_size(area), size) << area.width() << "x" << area.height();
}

class WindowOnALaptop : public testing::AppFixture {
protected:
    void show_at(int width, int height) {
        start();
        app->window().root->resize(width, height);
        app->window().root->show();
        QCoreApplication::processEvents();
        scroll = app->window().root->findChild<QScrollArea*>(QStringLiteral("content_scroll"));
        ASSERT_TRUE(scroll);
    }
    QList<QGroupBox*> panels() const {
        return app->window().content_frame->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly);
    }
    // Where a widget stands in the scroll area's visible part.
    QRect in_view(const QWidget* w) const { return {w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size()}; }
    bool wholly_in_view(const QWidget* w) const { return scroll->viewport()->rect().contains(in_view(w)); }
    int log_lines_shown() const {
        return app->widgets().log_text->viewport()->height() / QFontMetrics(app->widgets().log_text->font()).lineSpacing();
    }
    // Neither squeezed below their own height nor lying on each other.
    void expect_whole_and_apart(const QList<QWidget*>& widgets) const {
        for (int i = 0; i < widgets.size(); ++i) {
            const QWidget* w = widgets[i];
            EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
            // (A word-wrapping label may ask for a pixel more at least than
            // it asks for.)
            EXPECT_GE(w->height(), std::min(w->sizeHint().height(), w->minimumSizeHint().height())) << i;
            for (int j = i + 1; j < widgets.size(); ++j) {
                EXPECT_FALSE(in_view(w).intersects(in_view(widgets[j]))) << i << " overlaps " << j;
            }
        }
    }
    // The five panels, and inside the first the rows and the polling sub-panel.
    std::vector<QList<QWidget*>> neighbours() const {
        QList<QWidget*> boxes;
        for (QGroupBox* box : panels()) boxes << box;
        return {boxes,
                {app->widgets().auto_poll_frame, app->widgets().compact_settings_frame, app->widgets().manual_settings_frame,
                 app->widgets().auto_search_frame, app->widgets().status_frame, app->widgets().info_frame}};
    }
    void expect_all_whole_and_apart() const {
        for (const auto& group : neighbours()) expect_whole_and_apart(group);
    }

    QScrollArea* scroll = nullptr;
};

TEST_F(WindowOnALaptop, At1366x768AllPanelsAndFourLogLinesShowWithoutScrolling) {
    show_at(1366, 768);
    ASSERT_EQ(panels().size(), 5);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    for (const QGroupBox* box : panels()) EXPECT_TRUE(wholly_in_view(box)) << box->title().toStdString();
    EXPECT_TRUE(wholly_in_view(app->widgets().auto_poll_frame));
    expect_all_whole_and_apart();
    EXPECT_GE(log_lines_shown(), 4);
}

TEST_F(WindowOnALaptop, ShorterTheLogGivesUpHeightFirstThenTheContentScrolls) {
    show_at(1366, 700);
    EXPECT_GE(log_lines_shown(), 4);
    EXPECT_LT(log_lines_shown(), 5) << "the log gave up height";
    expect_all_whole_and_apart();
}

TEST_F(WindowOnALaptop, At1024x600EverythingIsReachableByScrolling) {
    show_at(1024, 600);
    QScrollBar* down = scroll->verticalScrollBar();
    QScrollBar* across = scroll->horizontalScrollBar();
    EXPECT_GT(down->maximum(), 0);
    EXPECT_GT(across->maximum(), 0);
    expect_all_whole_and_apart();
    EXPECT_GE(app->widgets().log_text->height(), app->widgets().log_text->minimumSizeHint().height());
    // The far corners: the log's buttons at the bottom, the channel switch
    // and the polling sub-panel at the right.
    QWidget* save_log = app->widgets().log_frame->findChild<QWidget*>(QStringLiteral("save_log_btn"));
    ASSERT_TRUE(save_log);
    for (QWidget* w : std::initializer_list<QWidget*>{save_log, app->widgets().channel_button, app->widgets().apply_interval_btn,
                                                      app->widgets().write_conn_params_btn}) {
        scroll->ensureWidgetVisible(w, 0, 0);
        QCoreApplication::processEvents();
        EXPECT_TRUE(wholly_in_view(w)) << w->metaObject()->className();
    }
}

}  // namespace
}  // namespace ttr
