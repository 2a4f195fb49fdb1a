// "ВКЛ/ВЫКЛ" runs its command on every change the operator makes (mouse,
// keyboard, an assistive technology's "Toggle"), and never on the program's.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <functional>

#include "device_fixture.h"

namespace ttr::testing {
namespace {

// Changes the polling check box by mouse, keyboard and accessibility interface, and uses the log
// lines to tell how often its command ran. The fixture clears the log once the controls are
// enabled, so a test sees only the lines its own changes cause. The other tests have the program
// clear the box itself, after a refused interval or on disconnecting.
const QString kOnLine = QStringLiteral("✅ Автоматический опрос реле ВКЛЮЧЕН (интервал: 3.0 сек)");
const QString kOffLine = QStringLiteral("⏹️ Автоматический опрос реле ВЫКЛЮЧЕН");

// The check button enabled as while connected, but with no device behind it
// (so that ticking starts no worker).
class CheckButton : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        start();
        app->update_connection_status(true);
        clear_log_text();
    }
};

struct Way {
    const char* name;
    std::function<void(QCheckBox*)> change;
};

// The box toggles on the release, and only after a press, so both events are needed. sendEvent
// delivers each before it returns.
void press_space(QCheckBox* box) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(box, &press);
    QApplication::sendEvent(box, &release);
}

// A failed ASSERT here leaves only this helper, not the calling test. Qt owns the interface, so it
// is not deleted.
void accessible_toggle(QCheckBox* box) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(face, nullptr);
    QAccessibleActionInterface* actions = face->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    actions->doAction(QAccessibleActionInterface::toggleAction());
}

TEST_F(CheckButton, EveryWayOfChangingItRunsTheCommandOnce) {
    const Way ways[] = {
        {"mouse", [](QCheckBox* box) { box->click(); }},
        {"keyboard", press_space},
        {"accessibility", accessible_toggle},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        clear_log_text();
        way.change(app->widgets().auto_poll_cb);
        EXPECT_TRUE(app->widgets().auto_poll_var.get());
        EXPECT_TRUE(app->state().auto_polling_enabled.load());
        // The second change leaves the box off, so the next way starts from the same state.
        way.change(app->widgets().auto_poll_cb);
        EXPECT_FALSE(app->widgets().auto_poll_var.get());
        EXPECT_FALSE(app->state().auto_polling_enabled.load());
        // Exact equality catches a missed command as well as a repeated one, which would add a
        // line.
        EXPECT_EQ(log_messages(), (QStringList{kOnLine, kOffLine}));
    }
}

TEST_F(CheckButton, InvalidIntervalClearsTheBoxWithoutASecondCommand) {
    app->widgets().poll_interval_var.set(QStringLiteral("abc"));
    // The toggle ticks the box first; the command then refuses "abc" and unticks it.
    accessible_toggle(app->widgets().auto_poll_cb);
    EXPECT_FALSE(app->widgets().auto_poll_var.get());
    EXPECT_FALSE(app->state().auto_polling_enabled.load());
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_TRUE(log_messages().isEmpty());  // no "off" line from clearing it again
}

TEST_F(CheckButton, DisconnectingClearsItAndSwitchesPollingOffOnce) {
    app->widgets().auto_poll_cb->click();
    // Drops the "on" line, so the log holds only what disconnecting causes.
    clear_log_text();
    app->update_connection_status(false);
    EXPECT_FALSE(app->widgets().auto_poll_var.get());
    EXPECT_FALSE(app->state().auto_polling_enabled.load());
    EXPECT_EQ(log_messages(), QStringList{kOffLine});
    EXPECT_EQ(app->widgets().values_title->text(), QStringLiteral("Текущие значения (автообновление отключено)"));
}

}  // namespace
}  // namespace ttr::testing
