// What the main window's own top-level windows ("Шина", "Графики") do
// alike: how they are dressed, how large they open, and how they come back
// to the front when asked for again, and what they look at while shown.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QTimer;

namespace ttr::look {

// Names and titles `window`, paints its background and gives it the icon
// of `owner` (none: the application's).
void dress_tool_window(QWidget* window, QWidget* owner, const QString& object_name, const QString& title);

// `usual`, or the work area less a title bar's height where that is smaller;
// `usual` when the work area is not known (empty).
QSize tool_window_size(QSize usual, const QRect& work_area);
// Resizes `window` to tool_window_size() on the screen of `owner` (none:
// the primary screen).
void fit_tool_window(QWidget* window, QWidget* owner, QSize usual);

// Shows `window`, out of the task bar if it was minimised, above the others.
void bring_to_front(QWidget* window);

// Such a window: top-level over `owner`, dressed by dress_tool_window().
// What it shows of a state that has no signal to follow is looked at while
// it is shown, never while hidden.
class ToolWindow : public QWidget {
    Q_OBJECT
protected:
    ToolWindow(QWidget* owner, const QString& object_name, const QString& title);

    // On showing: `first` (if any), then `look`; then `look` every
    // `period_ms` until the window hides.
    void look_while_shown(int period_ms, std::function<void()> look, std::function<void()> first = {});
    // `timer` stops too when the window hides: its work is for the eye only.
    void stop_on_hide(QTimer* timer);

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* look_timer_;
    std::function<void()> look_;
    std::function<void()> first_;
    std::vector<QTimer*> eye_timers_;  // children of this window
};

}  // namespace ttr::look
