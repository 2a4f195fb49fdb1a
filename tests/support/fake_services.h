// The log, the GUI thread and the boxes of a subsystem under test without a
// window: lines kept as they come, posted tasks kept until the test runs
// them, boxes recorded. Any thread may log and post.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "core/app_services.h"
#include "core/app_state.h"

namespace ttr::testing {

class FakeServices : public LogSink, public GuiThread, public MessageBoxes {
public:
    void log(const QString& message) override {
        std::lock_guard lock(mutex_);
        lines_ << message;
    }
    void post(std::function<void()> task, int /*delay_ms*/) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    bool on_gui_thread() const override { return gui_; }
    void show_error(const QString& title, const QString& text) override { boxes_ << title + ": " + text; }
    void show_warning(const QString& title, const QString& text) override { boxes_ << title + ": " + text; }

    // Runs what was posted (and what that posts) in order.
    void run_posted() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.erase(tasks_.begin());
            }
            task();
        }
    }
    QStringList lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    QStringList boxes() const { return boxes_; }
    AppServices services() { return {*this, *this, *this}; }
    // What on_gui_thread() says: a worker's view of the world when false.
    void set_on_gui_thread(bool gui) { gui_ = gui; }

private:
    mutable std::mutex mutex_;
    QStringList lines_;
    std::vector<std::function<void()>> tasks_;
    QStringList boxes_;
    bool gui_ = true;
};

}  // namespace ttr::testing
