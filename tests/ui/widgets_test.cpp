/*
 * Tests the small building blocks of the windows: TextVar and BoolVar over input fields, the
 * read-only list, the spin box, the wrapping label, and the look functions for colours, widths and
 * the style sheet. ListOnScreen adds a shown window, because opening a list, focus and mouse
 * routing depend on one. The look tests read a colour back from the look functions, from the
 * palette and, where it matters, from drawn pixels. One test changes the palette of the whole
 * application and has to put it back.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QTest>
#include <QWheelEvent>

#include "qt_test_app.h"
#include "ui/look.h"
#include "ui/rs485_widgets.h"
#include "ui/widgets.h"

namespace ttr {
namespace {

class WidgetsTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensure_qt_application(); }
};

TEST_F(WidgetsTest, TextVarReadsAndWritesEveryKindOfField) {
    QLineEdit entry(QStringLiteral("3"));
    TextSpinBox spin(1, 255);
    spin.setText(QStringLiteral("1"));
    // Made without a parent, so the test owns the list and deletes it below.
    QComboBox* list = make_read_only_combo({"9600", "19200"}, QStringLiteral("9600"), 6);

    for (QWidget* w : std::initializer_list<QWidget*>{&entry, &spin, list}) {
        TextVar var(w);
        var.set(QStringLiteral("abc"));  // any text, also one that is no entry
        EXPECT_EQ(var.get(), QStringLiteral("abc")) << w->metaObject()->className();
    }
    TextVar gone(list);
    // The TextVar outlives its widget here. It has to notice that, then read as empty and ignore
    // writes instead of reaching for the deleted list.
    delete list;
    EXPECT_EQ(gone.get(), QString());
    gone.set(QStringLiteral("x"));  // does nothing
}

TEST_F(WidgetsTest, ReadOnlyListShowsAnyTextButTakesNoTyping) {
    std::unique_ptr<QComboBox> list(make_read_only_combo({"/dev/ttyS0", "/dev/ttyS1"}, QStringLiteral("COM1"), 8));
    // COM1 is not among the entries, yet it is shown. The count of 2 below proves that it was not
    // added to them.
    EXPECT_EQ(list->currentText(), QStringLiteral("COM1"));
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->maxVisibleItems(), 8);
    EXPECT_TRUE(list->lineEdit()->isReadOnly());
}

// A shown window with one read-only list; the mouse goes through the window
// system's path, so an open list receives the release as it would on screen.
class ListOnScreen : public WidgetsTest {
protected:
    void SetUp() override {
        WidgetsTest::SetUp();
        list = make_read_only_combo({"9600", "19200", "38400"}, QStringLiteral("9600"), 6, &window);
        list->setGeometry(10, 10, 160, list->sizeHint().height());
        window.resize(320, 240);
        window.show();
        // Mouse events sent to the window need it on screen, so the tests wait until it is
        // exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The centre of the text part in the window's coordinates, as the events go to the window and
    // not to the list itself.
    QPoint text_point() const { return list->lineEdit()->mapTo(&window, list->lineEdit()->rect().center()); }
    bool open() const { return list->view()->isVisible(); }

    QWidget window;
    QComboBox* list = nullptr;
};

// The list opens on the press, so the release arrives while it is already open and could be taken
// for a click that closes it. The test sends the two separately and checks the state after each.
TEST_F(ListOnScreen, AClickOnTheTextOpensTheListAndLeavesItOpen) {
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, text_point());
    ASSERT_TRUE(testing::pump_until([&] { return open(); }, 2000));
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, text_point());
    // Gives a close that comes late the time to happen; checked at once, the list might still look
    // open.
    testing::pump_for(50);
    EXPECT_TRUE(open()) << "the release closed the list again";

    // The open list still picks.
    QTest::keyClick(list->view(), Qt::Key_Down);
    QTest::keyClick(list->view(), Qt::Key_Return);
    ASSERT_TRUE(testing::pump_until([&] { return !open(); }, 2000));
    EXPECT_EQ(list->currentText(), QStringLiteral("19200"));
}

TEST_F(ListOnScreen, KeyboardAndWheelStillPick) {
    window.activateWindow();
    list->setFocus();
    // The key events below depend on the focus, which takes effect once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(list->lineEdit(), Qt::Key_Down);
    EXPECT_EQ(list->currentText(), QStringLiteral("19200"));
    QTest::keyClick(list->lineEdit(), Qt::Key_Up);
    EXPECT_EQ(list->currentText(), QStringLiteral("9600"));
    // The text part passes the wheel on to the list, as any widget does.
    const QPointF at = list->rect().center();
    // An angle of -120 is one notch of a usual wheel towards the user, so the list moves on by one
    // entry, from 9600 to 19200.
    QWheelEvent down(at, list->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list, &down);
    EXPECT_EQ(list->currentText(), QStringLiteral("19200"));
    QTest::keyClick(list->lineEdit(), Qt::Key_F4);
    EXPECT_TRUE(testing::pump_until([&] { return open(); }, 2000));
    // Closes the list that F4 opened, before the fixture destroys the window.
    list->hidePopup();
}

// clicked comes from the user's click and not from a change made in code. Actions tied to it
// therefore do not run when the program sets the box.
TEST_F(WidgetsTest, BoolVarSetRunsNoAction) {
    QCheckBox box;
    int clicked = 0;
    QObject::connect(&box, &QCheckBox::clicked, [&] { ++clicked; });
    BoolVar var(&box);
    var.set(true);
    EXPECT_TRUE(var.get());
    EXPECT_EQ(clicked, 0);
}

TEST_F(WidgetsTest, SpinArrowsStepWithinTheRangeAndStopAtTheEnds) {
    TextSpinBox spin(1, 255);
    struct Case {
        QString text;
        int steps;
        QString after;
    };
    // A step beyond an end stops there: 254 plus 5 gives 255, and 1 minus 1 stays 1. Blanks around
    // a number do not matter, so " 7 " less 2 gives 5, and text that is no number ends up at 1
    // after one step up.
    const Case cases[] = {{"1", 1, "2"}, {"254", 5, "255"}, {"255", 1, "255"}, {"1", -1, "1"},
                          {"abc", 1, "1"}, {" 7 ", -2, "5"}};
    for (const auto& c : cases) {
        spin.setText(c.text);
        spin.stepBy(c.steps);
        EXPECT_EQ(spin.text(), c.after) << c.text.toStdString() << " " << c.steps;
    }
}

TEST_F(WidgetsTest, WrappingLabelBreaksPastItsWidthOnly) {
    WrappingLabel label(QStringLiteral("short line"), 1000);
    label.setFont(look::arial(8));
    // Text shorter than the limit takes just the width it needs; 1000 is an upper bound, not a
    // fixed width.
    const QSize one = label.sizeHint();
    EXPECT_LT(one.width(), 1000);

    QString long_text;
    while (QFontMetrics(label.font()).horizontalAdvance(long_text) < 1500) long_text += QStringLiteral("Штрих-код: 12345, ");
    label.setText(long_text);
    // The text is at least 1500 pixels long, so within 1000 it needs two lines or more. The extra
    // 2 pixels in the check below allow for rounding.
    const QSize two = label.sizeHint();
    EXPECT_LE(two.width(), 1000 + 2);
    EXPECT_GE(two.height(), 2 * QFontMetrics(label.font()).height());
}

TEST_F(WidgetsTest, WidthsCountAverageCharactersOfTheWidgetsOwnFont) {
    QLabel value(QStringLiteral("--"));
    // The font is set before the width, because the width is counted in average characters of the
    // widget's own font.
    value.setFont(look::arial(9, true));
    look::set_relief(&value, look::Relief::Groove);
    look::set_background(&value, QStringLiteral("#e74c3c"));
    look::set_width_chars(&value, 10);
    const int avg = QFontMetrics(value.font()).averageCharWidth();
    EXPECT_GE(value.width(), 10 * avg);
    EXPECT_LE(value.width(), 10 * avg + 8);  // plus the groove and padding

    // A caption narrower than its text in characters still shows it whole.
    QLabel caption(QStringLiteral("Периодичность (сек):"));
    caption.setFont(look::arial(9));
    look::set_width_chars(&caption, 3);
    // Three characters are far less than the caption needs. The requested width is thus a minimum
    // that gives way to the text.
    EXPECT_GE(caption.contentsRect().width(), QFontMetrics(caption.font()).horizontalAdvance(caption.text()));
}

TEST_F(WidgetsTest, ColoursAreKeptPerWidget) {
    QPushButton button(QStringLiteral("Статус"));
    look::set_relief(&button, look::Relief::Raised);
    look::set_foreground(&button, look::kWhite);
    look::set_background(&button, QStringLiteral("#95a5a6"));
    // The second colour must replace the first. If the rules were merely added up, the old colour
    // would still be found in them below.
    look::set_background(&button, QStringLiteral("#27ae60"));
    EXPECT_EQ(look::background(&button), QStringLiteral("#27ae60"));
    EXPECT_EQ(look::foreground(&button), QStringLiteral("#ffffff"));
    const QString rules = look::style_rules(&button);
    EXPECT_TRUE(rules.contains(QStringLiteral("background-color: #27ae60"))) << rules.toStdString();
    EXPECT_FALSE(rules.contains(QStringLiteral("#95a5a6"))) << rules.toStdString();
    // The widget's own sheet stays empty; the look is kept beside it and turned into rules by
    // style_rules.
    EXPECT_TRUE(button.styleSheet().isEmpty());
}

// The window holds one sheet with a rule per look; its widgets hold none,
// and a look first taken after the sheet was installed reaches it too.
TEST_F(WidgetsTest, TheWindowHoldsTheOneStyleSheet) {
    QWidget window;
    auto* label = new QLabel(QStringLiteral("25 °C"), &window);
    look::set_foreground(label, look::kWhite);
    look::set_background(label, QStringLiteral("#e74c3c"));
    look::install_style_sheet(&window);
    // Showing the window applies the style sheet to the label, so its palette then holds the
    // colours checked below.
    window.show();
    EXPECT_TRUE(label->styleSheet().isEmpty());
    EXPECT_TRUE(window.styleSheet().contains(look::style_rules(label)));
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(QStringLiteral("#e74c3c")));

    // A colour no widget has had yet.
    look::set_background(label, QStringLiteral("#123456"));
    // The new colour came after the sheet was installed. It must reach the window's sheet without
    // a second install and without a sheet on the label.
    EXPECT_TRUE(label->styleSheet().isEmpty());
    EXPECT_TRUE(window.styleSheet().contains(QStringLiteral("background-color: #123456")));
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(QStringLiteral("#123456")));
    // One pixel below the upper edge, above the letters, so it shows the ground and not the text.
    EXPECT_EQ(label->grab().toImage().pixelColor(label->width() / 2, 1), QColor(QStringLiteral("#123456")));
}

// Under a dark system palette the window keeps black text on its light
// ground: the palette in force is replaced, the labels drawn with it.
TEST_F(WidgetsTest, ADarkSystemPaletteLeavesTheWindowLight) {
    // The palette belongs to the whole application. It is put back at the end, or later tests
    // would run with the dark one; the checks in between are EXPECTs, so a failure does not leave
    // the test early.
    const QPalette saved = QApplication::palette();
    // The first colour is the window text and the last the window ground: white on dark grey, as a
    // dark system theme would give.
    QPalette dark(QColor(0xffffff), QColor(0x353535), QColor(0x505050), QColor(0x202020), QColor(0x303030),
                  QColor(0xffffff), QColor(0xffffff), QColor(0x2a2a2a), QColor(0x353535));
    QApplication::setPalette(dark);
    look::keep_light_palette();

    QWidget window;
    look::paint_window_background(&window);
    // The full blocks are solid areas in the text colour, so the darkest pixel is not just the
    // softened edge of a thin letter.
    auto* label = new QLabel(QStringLiteral("ТТР ████"), &window);
    label->setFont(look::arial(14, true));
    label->adjustSize();
    // The margin of 10 pixels leaves the lower right corner free of the label; the ground colour
    // is read there.
    window.resize(label->size() + QSize(10, 10));
    const QImage image = window.grab().toImage();
    int darkest = 255, lightest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
            lightest = std::max(lightest, qGray(image.pixel(x, y)));
        }
    }
    EXPECT_LT(darkest, 60) << "the text is not dark";
    EXPECT_EQ(QColor(image.pixel(image.width() - 1, image.height() - 1)), QColor(look::kWindowBg));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), QColor(Qt::white));

#ifndef _WIN32
    // A light palette in force is left as it is.
    QPalette light = saved;
    // An unusual light shade, so that a palette replaced by mistake would differ from it.
    light.setColor(QPalette::Window, QColor(0xfafafa));
    QApplication::setPalette(light);
    look::keep_light_palette();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0xfafafa));
#endif
    QApplication::setPalette(saved);
}

}  // namespace
}  // namespace ttr
