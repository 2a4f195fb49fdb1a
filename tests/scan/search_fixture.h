// A window with the simulated device behind it, whose search waits at the
// simulator's pace (PacedWait) instead of T per try.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <iostream>
#include <memory>

#include "device_fixture.h"
#include "paced_wait.h"

namespace ttr::testing {

class Searching : public DeviceFixture {
protected:
    void begin(const sim::DeviceSettings& settings = {}, bool follow_sim = true) {
        start(settings);
        wait = std::make_unique<PacedWait>(*sim, follow_sim);
        app->device_search.set_sleeper(wait->sleeper());
        clear_log_text();
    }

    void TearDown() override {
        // A failed search says why only in its log; its last lines may still
        // be queued for the window.
        if (HasFailure() && app) {
            pump_until([&] { return app->task_queue().pending() == 0; }, std::chrono::seconds(5));
            std::cerr << log_messages().join(QStringLiteral("\n")).toStdString() << '\n';
        }
        if (wait) wait->release();
        DeviceFixture::TearDown();  // the app lets its search end before `wait` goes
    }

    // Waits for the search thread, then runs what it posted (the connection too).
    void finish_search() {
        ASSERT_TRUE(app->state().scanning_thread);
        ASSERT_TRUE(app->state().scanning_thread->wait_finished(std::chrono::seconds(60)));
        ASSERT_TRUE(pump_until([&] { return app->task_queue().pending() == 0; }, std::chrono::seconds(30)));
    }

    // Holds the search at `call` and waits until the window shows its progress.
    void expect_progress_at(int call, const QString& text) {
        ASSERT_TRUE(wait->held_at(call, std::chrono::seconds(30))) << call;
        EXPECT_TRUE(pump_until([&] { return app->widgets().device_info_label->text() == text; }, std::chrono::seconds(5)))
            << call << ": " << app->widgets().device_info_label->text().toStdString();
        wait->release();
    }

    QString label() const { return app->widgets().device_info_label->text(); }

    // Enabled states of "АВТОПОИСК", "СТОП", "ПОДКЛЮЧИТЬ".
    std::array<bool, 3> search_buttons() const {
        return {app->widgets().auto_search_btn->isEnabled(), app->widgets().stop_search_btn->isEnabled(),
                app->widgets().manual_connect_btn->isEnabled()};
    }
    static constexpr std::array<bool, 3> kIdle{true, false, true};
    static constexpr std::array<bool, 3> kRunning{false, true, false};
    static constexpr std::array<bool, 3> kAllDisabled{false, false, false};

    QStringList lines_starting(const QString& prefix) const {
        return log_messages().filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(prefix)));
    }

    std::unique_ptr<PacedWait> wait;
};

}  // namespace ttr::testing
