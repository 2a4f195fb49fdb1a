#include "ui/main_window.h"

#include <QGridLayout>
#include <QHBoxLayout>

#include "ui/look.h"
#include "ui/panel_parts.h"

namespace ttr {

void dress_main_window(QWidget* root) {
    root->setWindowTitle(QStringLiteral("Управление ТТР"));
    root->resize(1400, 900);
    look::paint_window_background(root);
}

MainWindowParts build_main_window(QWidget* root, QLabel* title_image) {
    MainWindowParts parts;

    // Title row: the image at the left; right of it the title, centred
    // above the help button, which keeps to the bottom right.
    parts.title_frame = parts::frame(root);
    auto* grid = new QGridLayout(parts.title_frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    if (title_image) {
        title_image->setParent(parts.title_frame);
        grid->addItem(new QSpacerItem(10, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 0, 2, 1);
        grid->addWidget(title_image, 0, 1, 2, 1, Qt::AlignVCenter);
    }
    parts.title_label = parts::label(parts.title_frame, QStringLiteral("Программа коммуникации RS-485"),
                                     look::arial(14, true), look::kTitleFg);
    parts.title_label->setAlignment(Qt::AlignCenter);
    grid->addWidget(parts.title_label, 0, 2);
    parts.help_btn = parts::button(parts.title_frame, QStringLiteral("Помощь"), look::arial(10, true),
                                   QStringLiteral("#3498db"), 8, look::Relief::Flat);
    auto* help_line = new QHBoxLayout;
    help_line->setContentsMargins(0, 0, 20, 0);
    help_line->addStretch(1);
    help_line->addWidget(parts.help_btn);
    grid->addLayout(help_line, 1, 2);
    grid->setColumnStretch(2, 1);

    // Device selector.
    parts.device_frame = parts::titled_frame(root, QStringLiteral("Выбор устройства"));
    QFrame* row = parts::frame(parts.device_frame);
    parts.device_combo = parts::list(row, {QString::fromUtf8(kDeviceType)}, QString::fromUtf8(kDeviceType), 10, 20);
    look::Pack(row, look::Pack::Side::Left)
        .add(parts::caption(row, QStringLiteral("Тип устройства:"), look::arial(9, true), 15), parts::kItemPadX)
        .add(parts.device_combo, parts::kItemPadX)
        .end();
    parts::panel_column(parts.device_frame).add(row, parts::kRowPadY).end();

    // Content area: all the rest of the window.
    parts.content_frame = parts::frame(root);

    look::Pack(root, look::Pack::Side::Top)
        .add(parts.title_frame, 10)
        .add(parts.device_frame, 5, 15)
        .add(parts.content_frame, 5, 15, {}, 1)
        .end();
    return parts;
}

}  // namespace ttr
