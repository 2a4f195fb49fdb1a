#include "ui/tool_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "ui/look.h"

namespace ttr::look {

void dress_tool_window(QWidget* window, QWidget* owner, const QString& object_name, const QString& title) {
    window->setObjectName(object_name);
    window->setWindowTitle(title);
    paint_window_background(window);
    if (owner) window->setWindowIcon(owner->windowIcon());
}

QSize tool_window_size(QSize usual, const QRect& work_area) {
    return work_area.isEmpty() ? usual : usual.boundedTo(work_area.size() - QSize(0, 40));
}

void fit_tool_window(QWidget* window, QWidget* owner, QSize usual) {
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    window->resize(tool_window_size(usual, screen ? screen->availableGeometry() : QRect()));
}

void bring_to_front(QWidget* window) {
    window->show();
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
}

}  // namespace ttr::look
