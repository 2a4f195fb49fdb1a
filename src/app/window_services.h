// The window's log, GUI thread and boxes, as every subsystem is handed them.
#pragma once

#include <QPointer>
#include <QWidget>
#include <QString>
#include <functional>
#include <memory>
#include <thread>

#include "core/app_services.h"
#include "core/gui_task_queue.h"
#include "ui/dialogs.h"

class QWidget;

namespace ttr {

class WindowServices final : public LogSink, public GuiThread, public MessageBoxes {
public:
    // `append` puts a stamped line at the end of the log, on the GUI thread,
    // wherever the log is when it runs. Made on the GUI thread.
    WindowServices(Dialogs& dialogs, std::function<void(const QString& entry)> append);

    // Once the QApplication exists: the queue that runs posted tasks, and
    // the boxes' parent window. Until then a task posted is dropped.
    void open(QWidget* window);
    GuiTaskQueue& queue() { return *queue_; }
    // The event loop has ended: posted tasks are dropped.
    void close();

    void log(const QString& message) override;
    void post(std::function<void()> task, int delay_ms = 0) override;
    bool on_gui_thread() const override;
    void show_error(const QString& title, const QString& text) override;
    void show_warning(const QString& title, const QString& text) override;

    AppServices services() { return {*this, *this, *this}; }

private:
    std::thread::id gui_thread_;
    Dialogs& dialogs_;
    std::function<void(const QString&)> append_;
    std::unique_ptr<GuiTaskQueue> queue_;
    QPointer<QWidget> window_;
};

}  // namespace ttr
