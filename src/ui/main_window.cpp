#include "ui/main_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QRect>
#include <QScreen>
#include <QScrollArea>
#include <QSize>

#include "ui/look.h"
#include "ui/panel_parts.h"

namespace ttr {

namespace {

constexpr QSize kUsualSize(1400, 900);

QRect work_area(const QWidget* root) {
    const QScreen* screen = root->screen();
    return screen ? screen->availableGeometry() : QRect(QPoint(0, 0), kUsualSize);
}

}  // namespace

QSize opening_size(const QRect& work_area) {
    return work_area.isEmpty() ? kUsualSize : kUsualSize.boundedTo(work_area.size());
}

void dress_main_window(QWidget* root) {
    root->setWindowTitle(QStringLiteral("Управление ТТР"));
    root->resize(opening_size(work_area(root)));
    look::paint_window_background(root);
}

void show_main_window(QWidget* root) {
    // Maximised, the window manager fits the frame into the work area too.
    if (opening_size(work_area(root)) == kUsualSize) {
        root->show();
    } else {
        root->showMaximized();
    }
}

MainWindowParts build_main_window(QWidget* root, QLabel* title_image) {
    MainWindowParts parts;

    // Title row: the image at the left, the device selector right of it;
    // right of them the title, centred above the help button, which keeps to
    // the bottom right. The selector shares the row with the image, whose
    // height it does not exceed, so that the panels keep that height on a
    // laptop screen.
    parts.title_frame = parts::frame(root);
    auto* grid = new QGridLayout(parts.title_frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    if (title_image) {
        title_image->setParent(parts.title_frame);
        grid->addItem(new QSpacerItem(10, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 0, 2, 1);
        grid->addWidget(title_image, 0, 1, 2, 1, Qt::AlignVCenter);
    }

    // Device selector.
    parts.device_frame = parts::titled_frame(parts.title_frame, QStringLiteral("Выбор устройства"));
    QFrame* row = parts::frame(parts.device_frame);
    parts.device_combo = parts::list(row, {QString::fromUtf8(kDeviceType)}, QString::fromUtf8(kDeviceType), 10, 20);
    look::Pack(row, look::Pack::Side::Left)
        .add(parts::caption(row, QStringLiteral("Тип устройства:"), look::arial(9, true), 15), parts::kItemPadX)
        .add(parts.device_combo, parts::kItemPadX)
        .end();
    parts::panel_column(parts.device_frame).add(row, parts::kRowPadY).end();
    auto* selector = new QHBoxLayout;
    selector->setContentsMargins(15, 0, 15, 0);
    selector->addWidget(parts.device_frame, 0, Qt::AlignVCenter);
    grid->addLayout(selector, 0, 2, 2, 1);

    parts.title_label = parts::label(parts.title_frame, QStringLiteral("Программа коммуникации RS-485"),
                                     look::arial(14, true), look::kTitleFg);
    parts.title_label->setAlignment(Qt::AlignCenter);
    grid->addWidget(parts.title_label, 0, 3);
    parts.help_btn = parts::button(parts.title_frame, QStringLiteral("Помощь"), look::arial(10, true),
                                   QStringLiteral("#3498db"), 8, look::Relief::Flat);
    parts.trend_btn = parts::button(parts.title_frame, QStringLiteral("Графики"), look::arial(10, true),
                                    QStringLiteral("#3498db"), 8, look::Relief::Flat);
    parts.trend_btn->setObjectName(QStringLiteral("trend_btn"));
    parts.bus_btn = parts::button(parts.title_frame, QStringLiteral("Шина"), look::arial(10, true),
                                  QStringLiteral("#3498db"), 8, look::Relief::Flat);
    parts.bus_btn->setObjectName(QStringLiteral("bus_btn"));
    auto* help_line = new QHBoxLayout;
    help_line->setContentsMargins(0, 0, 20, 0);
    help_line->setSpacing(6);
    help_line->addStretch(1);
    help_line->addWidget(parts.bus_btn);
    help_line->addWidget(parts.trend_btn);
    help_line->addWidget(parts.help_btn);
    grid->addLayout(help_line, 1, 3);
    grid->setColumnStretch(3, 1);

    // Content area: all the rest of the window. Below the panels' own size
    // it scrolls rather than squeezing them onto each other.
    parts.content_scroll = new QScrollArea(root);
    parts.content_scroll->setObjectName(QStringLiteral("content_scroll"));
    parts.content_scroll->setFrameShape(QFrame::NoFrame);
    parts.content_scroll->setWidgetResizable(true);
    parts.content_frame = parts::frame(parts.content_scroll);
    parts.content_scroll->setWidget(parts.content_frame);
    look::paint_window_background(parts.content_scroll->viewport());
    look::paint_window_background(parts.content_frame);

    look::Pack(root, look::Pack::Side::Top)
        .add(parts.title_frame, 10)
        .add(parts.content_scroll, 5, 15, {}, 1)
        .end();
    return parts;
}

}  // namespace ttr
