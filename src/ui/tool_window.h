// What the main window's own top-level windows ("Шина", "Графики") do
// alike: how they are dressed, how large they open, and how they come back
// to the front when asked for again.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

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

}  // namespace ttr::look
