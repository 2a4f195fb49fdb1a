// The main window's frame: title row, device selector and the content area.
#pragma once

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRect;
class QScrollArea;
class QSize;
class QString;
class QWidget;

namespace ttr {

inline constexpr const char* kDeviceType = "ПРЗ7-ЖШ31948-Ю4КЦ";

struct MainWindowParts {
    QFrame* title_frame = nullptr;
    QLabel* title_label = nullptr;
    QPushButton* help_btn = nullptr;
    QPushButton* trend_btn = nullptr;  // "Графики", left of "Помощь"
    QPushButton* bus_btn = nullptr;    // "Шина", left of "Графики"
    QGroupBox* device_frame = nullptr;
    QComboBox* device_combo = nullptr;
    QFrame* content_frame = nullptr;
    QScrollArea* content_scroll = nullptr;  // holds content_frame
};

// The size the window opens with: 1400 by 900, or the screen's work area
// where that is smaller (a field laptop's 1366 by 768 or 1024 by 600).
QSize opening_size(const QRect& work_area);
// The window's title, opening size and background.
void dress_main_window(QWidget* root);
// Shows the window; where the work area is smaller than its usual size, it
// opens filling the work area.
void show_main_window(QWidget* root);
// Builds the title row, with the device selector in it, and the content
// area into `root`; `title_image` (may be null) goes to the left end of the
// title row. The content area is left empty, without a layout. It scrolls,
// vertically and horizontally, once the window is smaller than the panels.
MainWindowParts build_main_window(QWidget* root, QLabel* title_image);

}  // namespace ttr
