// Switching polling on and off and applying a new interval: the reader of the
// entry, the boxes, the lines and the title. No device answers here, so no
// worker starts; the restart is in polling_test.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <optional>

#include "device_fixture.h"
#include "modbus/numbers.h"
#include "ui/look.h"

namespace ttr::testing {
namespace {

using Kind = ScriptedDialogs::Kind;

// Feeds interval texts to the polling controls, either by ticking the box or by applying a new
// value while polling runs, and compares the dialogs, log lines, title and stored interval with a
// table of expectations. The cases of a test share one window, so each starts with dialogs and log
// cleared and ends with polling off. The box is a toggle, and a case that left it on would make
// the next tick switch polling off.
const QString kOffTitle = QStringLiteral("Текущие значения (автообновление отключено)");

// This and the two helpers below take the interval as the program writes it, such as "3.0", not as
// typed in the entry ("3").
QString on_title(const QString& interval) {
    return QStringLiteral("Текущие значения (автообновление каждые %1 сек)").arg(interval);
}
QString on_line(const QString& interval) {
    return QStringLiteral("✅ Автоматический опрос реле ВКЛЮЧЕН (интервал: %1 сек)").arg(interval);
}
QString changed_line(const QString& interval) {
    return QStringLiteral("📊 Интервал автоматического опроса изменен на %1 сек").arg(interval);
}

// The polling controls enabled as while connected; is_connected stays false.
class PollingControls : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        start();
        app->update_connection_status(true);
        clear_log_text();
    }
    // The entry is set first because the click runs the command at once, and the command reads the
    // entry. Call it only while polling is off, since the click would otherwise switch it off.
    void tick(const QString& text) {
        app->widgets().poll_interval_var.set(text);
        app->widgets().auto_poll_cb->click();
    }
    // Polling switched on at this interval text, log and boxes cleared.
    void switch_on(const QString& text) {
        tick(text);
        ASSERT_TRUE(app->state().auto_polling_enabled.load());
        // An interval such as "0.2" already raises a warning here; clearing it leaves only what
        // applying the next value causes.
        dialogs->calls.clear();
        clear_log_text();
    }
};

// entry_after differs from entry only where the value was raised to the minimum; an accepted or
// refused text stays as typed, spaces included.
struct TickCase {
    const char* entry;
    std::optional<const char*> shown;  // the interval as written; none: invalid
    const char* entry_after;
    bool warning;
};

TEST_F(PollingControls, TickingReadsTheEntry) {
    // A number below the minimum, even a negative one, is raised with a warning, while text that
    // is no finite number is refused: "1e999" overflows to infinity and is treated like "inf". The
    // 1e23 case pins the shortest decimal form: the nearest double is really
    // 99999999999999991611392, yet the text shows a one followed by zeros.
    const TickCase cases[] = {
        {"3", "3.0", "3", false},
        {" 4 ", "4.0", " 4 ", false},
        {"2.25", "2.25", "2.25", false},
        {"1e1", "10.0", "1e1", false},
        {"+.5", "0.5", "+.5", false},  // exactly the minimum: no warning
        {"0.2", "0.5", "0.5", true},
        {"-3", "0.5", "0.5", true},
        {"abc", std::nullopt, "abc", false},
        {"2,5", std::nullopt, "2,5", false},
        {"", std::nullopt, "", false},
        {"inf", std::nullopt, "inf", false},
        {"1e999", std::nullopt, "1e999", false},
        // Below the smallest double: a number below the minimum all the same.
        {"1e-400", "0.5", "0.5", true},
        {"1e23", "100000000000000000000000.0", "1e23", false},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.entry);
        dialogs->calls.clear();
        clear_log_text();
        tick(QString::fromUtf8(c.entry));
        // Checked before the cases part, as it holds for refused entries too.
        EXPECT_EQ(app->widgets().poll_interval_var.get(), QString::fromUtf8(c.entry_after));
        if (!c.shown) {
            ASSERT_EQ(dialogs->calls.size(), 1u);
            EXPECT_EQ(dialogs->calls[0].kind, Kind::Error);
            EXPECT_EQ(dialogs->calls[0].title, QStringLiteral("Ошибка"));
            EXPECT_EQ(dialogs->calls[0].text, QStringLiteral("Некорректное значение интервала"));
            EXPECT_FALSE(app->widgets().auto_poll_var.get());
            EXPECT_FALSE(app->state().auto_polling_enabled.load());
            EXPECT_TRUE(log_messages().isEmpty());
            EXPECT_EQ(app->widgets().values_title->text(), kOffTitle);
            // "Применить" then does nothing either.
            app->apply_polling_interval();
            // Still the one box from ticking: with polling off, the bad entry is not reported a
            // second time.
            EXPECT_EQ(dialogs->calls.size(), 1u);
            EXPECT_TRUE(log_messages().isEmpty());
            continue;
        }
        const QString shown = QString::fromUtf8(*c.shown);
        // The warning does not stop polling from starting; the checks after this branch hold for
        // raised values too.
        if (c.warning) {
            ASSERT_EQ(dialogs->calls.size(), 1u);
            EXPECT_EQ(dialogs->calls[0].kind, Kind::Warning);
            EXPECT_EQ(dialogs->calls[0].title, QStringLiteral("Предупреждение"));
            EXPECT_EQ(dialogs->calls[0].text, QStringLiteral("Минимальный интервал опроса - 0.5 секунды"));
        } else {
            EXPECT_TRUE(dialogs->calls.empty());
        }
        EXPECT_TRUE(app->state().auto_polling_enabled.load());
        // Formats the stored number, so this checks the value the worker would use and not just
        // the text on screen.
        EXPECT_EQ(QString::fromStdString(format_interval(app->state().polling_interval.load())), shown);
        // Not connected: no worker, so no start line.
        EXPECT_EQ(log_messages(), QStringList{on_line(shown)});
        EXPECT_EQ(app->widgets().values_title->text(), on_title(shown));
        EXPECT_EQ(look::foreground(app->widgets().values_title), QStringLiteral("#27ae60"));

        // Switches off for the next case and checks that the stop flag is raised even though no
        // worker runs.
        app->widgets().auto_poll_cb->click();
        EXPECT_FALSE(app->state().auto_polling_enabled.load());
        EXPECT_TRUE(app->state().stop_polling.load());
        // The log was not cleared after ticking, so the "off" line comes after the "on" line.
        EXPECT_EQ(log_messages().back(), QStringLiteral("⏹️ Автоматический опрос реле ВЫКЛЮЧЕН"));
        EXPECT_EQ(app->widgets().values_title->text(), kOffTitle);
        EXPECT_EQ(look::foreground(app->widgets().values_title), QStringLiteral("#7f8c8d"));
    }
}

TEST_F(PollingControls, ApplyingWhileOffDoesNothing) {
    // While polling is on, these would give an error, a change and a warning; while off, none of
    // them has any effect and the interval stays at 3.0.
    for (const char* text : {"abc", "5", "0.1"}) {
        app->widgets().poll_interval_var.set(QString::fromUtf8(text));
        app->apply_polling_interval();
        EXPECT_TRUE(dialogs->calls.empty()) << text;
        EXPECT_TRUE(log_messages().isEmpty()) << text;
        EXPECT_EQ(app->state().polling_interval.load(), 3.0);
        EXPECT_EQ(app->widgets().values_title->text(), kOffTitle);
    }
}

struct ApplyCase {
    const char* running;  // the entry polling was switched on with
    const char* entry;    // then applied
    std::optional<Kind> box;
    const char* entry_after;
    double interval_after;
    std::optional<const char*> changed;  // the interval of the "changed" line
};

TEST_F(PollingControls, ApplyingANewInterval) {
    // Intervals are compared as numbers, not as text: " 3e0 " equals the running 3, so nothing is
    // logged. A warning and a change are independent: from "0.2" polling already runs at 0.5, so
    // applying "0.1" warns but changes nothing, whereas "0.3" against 3 does both.
    const ApplyCase cases[] = {
        {"3", "3", std::nullopt, "3", 3.0, std::nullopt},
        {"3", "3.0", std::nullopt, "3.0", 3.0, std::nullopt},
        {"3", " 3e0 ", std::nullopt, " 3e0 ", 3.0, std::nullopt},
        {"0.2", "0.1", Kind::Warning, "0.5", 0.5, std::nullopt},
        {"3", "abc", Kind::Error, "abc", 3.0, std::nullopt},
        {"3", "2,5", Kind::Error, "2,5", 3.0, std::nullopt},
        {"3", "5", std::nullopt, "5", 5.0, "5.0"},
        {"3", "0.3", Kind::Warning, "0.5", 0.5, "0.5"},
        {"10", "2.25", std::nullopt, "2.25", 2.25, "2.25"},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(std::string(c.running) + " -> " + c.entry);
        switch_on(QString::fromUtf8(c.running));
        // Taken after switching on, so it names the running interval, which must stay in the title
        // when nothing changes.
        const QString title_before = app->widgets().values_title->text();
        app->widgets().poll_interval_var.set(QString::fromUtf8(c.entry));
        app->apply_polling_interval();

        if (c.box) {
            ASSERT_EQ(dialogs->calls.size(), 1u);
            EXPECT_EQ(dialogs->calls[0].kind, *c.box);
        } else {
            EXPECT_TRUE(dialogs->calls.empty());
        }
        EXPECT_EQ(app->widgets().poll_interval_var.get(), QString::fromUtf8(c.entry_after));
        // Exact comparison works because 0.5, 2.25, 3 and 5 have exact binary forms.
        EXPECT_EQ(app->state().polling_interval.load(), c.interval_after);
        // Unlike ticking, applying a bad interval leaves polling on at the old value.
        EXPECT_TRUE(app->state().auto_polling_enabled.load());
        if (c.changed) {
            const QString shown = QString::fromUtf8(*c.changed);
            // Not connected: no restart, so no start line.
            EXPECT_EQ(log_messages(), QStringList{changed_line(shown)});
            EXPECT_EQ(app->widgets().values_title->text(), on_title(shown));
        } else {
            EXPECT_TRUE(log_messages().isEmpty());
            EXPECT_EQ(app->widgets().values_title->text(), title_before);
        }
        app->widgets().auto_poll_cb->click();  // off again for the next case
    }
}

}  // namespace
}  // namespace ttr::testing
