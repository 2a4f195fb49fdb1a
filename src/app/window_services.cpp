/*
 * Provides the log, posting to the GUI thread and the message boxes. The thread that constructs
 * the object counts as the GUI thread. open() makes the queue, and before it post() drops its
 * task, as does log() from another thread.
 */
#include "app/window_services.h"

#include <QTime>

#include "ui/message_log.h"

namespace ttr {

WindowServices::WindowServices(Dialogs& dialogs, std::function<void(const QString& entry)> append)
    : gui_thread_(std::this_thread::get_id()),
      dialogs_(dialogs),
      append_(std::move(append)) {}

void WindowServices::open(QWidget* window) {
    queue_ = std::make_unique<GuiTaskQueue>();
    window_ = window;
}

// The queue object stays after closing, so a late post() still has one to call.
void WindowServices::close() {
    if (queue_) queue_->close();
}

void WindowServices::log(const QString& message) {
    // The stamp is taken now, on the caller's thread.
    const QString entry = format_log_entry(QTime::currentTime(), message);
    if (on_gui_thread()) {
        append_(entry);
    } else {
        // The entry is captured by value, since the caller may have returned before the task runs.
        post([this, entry] { append_(entry); });
    }
}

void WindowServices::post(std::function<void()> task, int delay_ms) {
    if (queue_) queue_->post(std::move(task), delay_ms);
}

bool WindowServices::on_gui_thread() const { return std::this_thread::get_id() == gui_thread_; }

// Only the text is shortened; the title passes unchanged.
void WindowServices::show_error(const QString& title, const QString& text) {
    dialogs_.error(window_, title, shorten_box_text(text));
}

void WindowServices::show_warning(const QString& title, const QString& text) {
    dialogs_.warning(window_, title, shorten_box_text(text));
}

}  // namespace ttr
