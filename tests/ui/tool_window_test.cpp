// The base of the windows "Шина" and "Графики": dressed as its owner's tool
// window, and looking at what has no signal on showing and while shown,
// never while hidden.
#include <gtest/gtest.h>

#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "qt_test_app.h"
#include "ui/tool_window.h"

namespace ttr {
namespace {

// A minimal tool window that writes down its callbacks: "first" from the one for showing, "look"
// from the repeated one. The order of the entries in calls is what the tests check.
class Probe : public look::ToolWindow {
public:
    explicit Probe(QWidget* owner)
        : ToolWindow(owner, QStringLiteral("probe_window"), QStringLiteral("Проба — Управление ТТР")),
          eye(new QTimer(this)) {
        look_while_shown(5, [this] { calls.emplace_back("look"); }, [this] { calls.emplace_back("first"); });
        // eye has a parent but is not started here. It is handed to the base so that hiding the
        // window stops it.
        stop_on_hide(eye);
    }
    // The base's own timer: the one child timer that is not `eye`.
    QTimer* look_timer() const {
        // eye is a child of the window as well, so the search finds both timers and has to leave
        // that one out.
        for (QTimer* timer : findChildren<QTimer*>()) {
            if (timer != eye) return timer;
        }
        return nullptr;
    }

    std::vector<std::string> calls;
    QTimer* eye;
};

class ToolWindowTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensure_qt_application(); }
};

TEST_F(ToolWindowTest, IsATopLevelWindowOfItsOwnerWithItsNameTitleAndIcon) {
    QWidget owner;
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    owner.setWindowIcon(QIcon(pixmap));
    Probe probe(&owner);
    // Having a parent would normally make it a part of the owner's area; it must be a window of
    // its own and still belong to the owner.
    EXPECT_TRUE(probe.isWindow());
    EXPECT_EQ(probe.parentWidget(), &owner);
    EXPECT_EQ(probe.objectName(), QStringLiteral("probe_window"));
    EXPECT_EQ(probe.windowTitle(), QStringLiteral("Проба — Управление ТТР"));
    // Equal cache keys mean the owner's very icon, not one that merely looks alike.
    EXPECT_EQ(probe.windowIcon().cacheKey(), owner.windowIcon().cacheKey());
}

TEST_F(ToolWindowTest, LooksOnShowingAndWhileShownButNeverWhileHidden) {
    QWidget owner;
    Probe probe(&owner);
    EXPECT_TRUE(probe.calls.empty()) << "nothing is looked at before the window is shown";

    probe.show();
    // Both entries are there as soon as show() returns, without a turn of the event loop, and
    // "first" comes before "look".
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"first", "look"}));
    // Two entries came from showing, so four mean that the timer has looked at least twice more.
    ASSERT_TRUE(testing::pump_until([&] { return probe.calls.size() >= 4; })) << "looked at again while shown";
    EXPECT_EQ(probe.calls.back(), "look");
    EXPECT_EQ(std::count(probe.calls.begin(), probe.calls.end(), "first"), 1);

    // A minute is far longer than the test runs, so if the timer is inactive after hide(), it was
    // stopped and did not run out.
    probe.eye->start(60'000);
    probe.hide();
    ASSERT_NE(probe.look_timer(), nullptr);
    EXPECT_FALSE(probe.look_timer()->isActive());
    EXPECT_FALSE(probe.eye->isActive()) << "a timer for the eye stops with the window";

    probe.calls.clear();
    probe.show();
    // Showing the window again starts over: "first" is called once per showing, not once per
    // window.
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"first", "look"}));
    EXPECT_TRUE(probe.look_timer()->isActive());
    probe.hide();
}

}  // namespace
}  // namespace ttr
