// The small interfaces a subsystem is handed instead of the whole
// application: a log to write to, the GUI thread to post to, and the modal
// boxes. The application implements all three; tests may give their own.
#pragma once

#include <QString>
#include <functional>

namespace ttr {

class LogSink {
public:
    virtual ~LogSink() = default;
    // "[HH:MM:SS] message" at the end of the log; from any thread (off the
    // GUI thread the append is posted, so one thread's lines keep order).
    virtual void log(const QString& message) = 0;
};

class GuiThread {
public:
    virtual ~GuiThread() = default;
    // Runs task on the GUI thread after delay_ms; never blocks; does nothing
    // once the event loop has ended.
    virtual void post(std::function<void()> task, int delay_ms = 0) = 0;
    virtual bool on_gui_thread() const = 0;
};

// Modal boxes (tests answer them without a person). GUI thread.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void show_error(const QString& title, const QString& text) = 0;
    virtual void show_warning(const QString& title, const QString& text) = 0;
};

}  // namespace ttr

namespace ttr {

// The three together, as a subsystem's context holds them.
struct AppServices {
    LogSink& log_sink;
    GuiThread& gui;
    MessageBoxes& boxes;

    void log(const QString& message) const { log_sink.log(message); }
    void post(std::function<void()> task, int delay_ms = 0) const { gui.post(std::move(task), delay_ms); }
};

}  // namespace ttr
