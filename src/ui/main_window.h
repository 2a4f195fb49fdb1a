// The main window's frame: title row, device selector and the content area.
#pragma once

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QString;
class QWidget;

namespace ttr {

inline constexpr const char* kDeviceType = "ПРЗ7-ЖШ31948-Ю4КЦ";

struct MainWindowParts {
    QFrame* title_frame = nullptr;
    QLabel* title_label = nullptr;
    QPushButton* help_btn = nullptr;
    QGroupBox* device_frame = nullptr;
    QComboBox* device_combo = nullptr;
    QFrame* content_frame = nullptr;
};

// The window's title, size and background.
void dress_main_window(QWidget* root);
// Builds the three areas into `root`; `title_image` (may be null) goes to
// the left end of the title row. The content area is left empty, without a
// layout.
MainWindowParts build_main_window(QWidget* root, QLabel* title_image);

}  // namespace ttr
