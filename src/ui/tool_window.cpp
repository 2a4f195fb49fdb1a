/*
 * Gives secondary windows a common look, size and life cycle. ToolWindow stores the callbacks it
 * is handed, runs them from its show event and a repeating timer, and stops that timer and the
 * registered ones in its hide event.
 */
#include "ui/tool_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "ui/look.h"

namespace ttr::look {

void dress_tool_window(QWidget* window, QWidget* owner, const QString& object_name, const QString& title) {
    window->setObjectName(object_name);
    window->setWindowTitle(title);
    paint_window_background(window);
    if (owner) window->setWindowIcon(owner->windowIcon());
}

QSize tool_window_size(QSize usual, const QRect& work_area) {
    // Each side is limited by itself: a usual 1000x800 on a 1280x720 work area gives 1000x680.
    return work_area.isEmpty() ? usual : usual.boundedTo(work_area.size() - QSize(0, 40));
}

void fit_tool_window(QWidget* window, QWidget* owner, QSize usual) {
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    window->resize(tool_window_size(usual, screen ? screen->availableGeometry() : QRect()));
}

void bring_to_front(QWidget* window) {
    window->show();
    // Clears just the minimised bit, so a maximised window comes back maximised.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
}

ToolWindow::ToolWindow(QWidget* owner, const QString& object_name, const QString& title)
    : QWidget(owner, Qt::Window), look_timer_(new QTimer(this)) {
    dress_tool_window(this, owner, object_name, title);
    connect(look_timer_, &QTimer::timeout, this, [this] {
        if (look_) look_();
    });
}

void ToolWindow::look_while_shown(int period_ms, std::function<void()> look, std::function<void()> first) {
    // Sets the period without starting the timer; showEvent does that, so call this before the
    // window is shown.
    look_timer_->setInterval(period_ms);
    look_ = std::move(look);
    first_ = std::move(first);
}

// Nothing here starts `timer` again on the next showing; the `first` callback can.
void ToolWindow::stop_on_hide(QTimer* timer) { eye_timers_.push_back(timer); }

void ToolWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (first_) first_();
    if (look_) {
        look_();
        look_timer_->start();
    }
}

void ToolWindow::hideEvent(QHideEvent* event) {
    look_timer_->stop();
    for (QTimer* timer : eye_timers_) timer->stop();
    QWidget::hideEvent(event);
}

}  // namespace ttr::look
