/*
 * Small factories for the panels' widgets, so that fonts, colours and widths are set in one place.
 * Each creates a widget under the given parent, sets its font, text and colours, and fixes the
 * width last, because the width is measured from them. The parent owns the result, and the caller
 * still has to pack it. line_fields and add_line_fields work as a pair: the first creates the
 * drop-downs, the second places them with their captions.
 */
#include "ui/panel_parts.h"

#include <QFontMetrics>
#include <algorithm>

#include "modbus/registers.h"
#include "ui/widgets.h"

namespace ttr::parts {

QGroupBox* titled_frame(QWidget* parent, const QString& title) {
    auto* box = new QGroupBox(title, parent);
    const QFont font = look::arial(10, true);
    box->setFont(font);
    // The title stands in the top border at the left; the contents start
    // right below the title text (border line at half its height).
    const int title_height = QFontMetrics(font).height();
    const int half = title_height / 2;
    // Margin, border and padding add up to the title's height. With a height of 17, half is 8 and
    // the padding 17 - 8 - 2 = 7, the 2 being the border: 8 + 2 + 7 = 17. max() keeps the padding
    // from going negative with a tiny font.
    look::set_style_rules(box, QStringLiteral(
                           "QGroupBox { border: 2px groove #c8c8c8; margin-top: %1px; padding-top: %2px; }"
                           " QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                           " left: 6px; padding: 0px 2px; color: %3; background-color: %4; }")
                           .arg(half)
                           .arg(std::max(0, title_height - half - 2))
                           .arg(look::kTitleFg, look::kWindowBg));
    return box;
}

look::Pack panel_column(QGroupBox* box) {
    look::Pack column(box, look::Pack::Side::Top);
    column.margins(10, 5, 10, 5);
    return column;
}

QFrame* frame(QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::NoFrame);
    return f;
}

QLabel* caption(QWidget* parent, const QString& text, const QFont& font, int chars,
                Qt::Alignment align) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    // Vertical centring is always added, so callers pass the horizontal part alone.
    l->setAlignment(align | Qt::AlignVCenter);
    look::set_background(l, look::kWindowBg);
    if (chars > 0) look::set_width_chars(l, chars);
    return l;
}

QLabel* label(QWidget* parent, const QString& text, const QFont& font, const QString& fg) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    look::set_foreground(l, fg);
    look::set_background(l, look::kWindowBg);
    return l;
}

QPushButton* button(QWidget* parent, const QString& text, const QFont& font, const QString& bg,
                    int chars, look::Relief relief) {
    auto* b = new QPushButton(text, parent);
    b->setFont(font);
    // In a dialog, Enter would otherwise click an auto-default button.
    b->setAutoDefault(false);
    look::set_relief(b, relief);
    look::set_foreground(b, look::kWhite);
    look::set_background(b, bg);
    if (chars > 0) look::set_width_chars(b, chars);
    return b;
}

QLineEdit* entry(QWidget* parent, const QString& text, int chars) {
    auto* e = new QLineEdit(text, parent);
    e->setFont(look::arial(9));
    look::set_relief(e, look::Relief::Entry);
    look::set_foreground(e, look::kTitleFg);
    look::set_background(e, QStringLiteral("#ecf0f1"));
    look::set_width_chars(e, chars);
    return e;
}

QComboBox* list(QWidget* parent, const QStringList& entries, const QString& value, int rows,
                int chars) {
    QComboBox* combo = make_read_only_combo(entries, value, rows, parent);
    combo->setFont(look::default_font());
    look::set_width_chars(combo, chars);
    return combo;
}

void wire(QPushButton* button, const Rs485Actions::Action& action) {
    // The lambda holds its own copy of the action, so the caller's Rs485Actions may go away first.
    // An empty action makes the click do nothing.
    QObject::connect(button, &QPushButton::clicked, button, [action] {
        if (action) action();
    });
}

QStringList baud_texts() {
    QStringList texts;
    for (const int rate : kDeviceBaudrates) texts << QString::number(rate);
    return texts;
}

LineFields line_fields(QWidget* row) {
    // Braces evaluate left to right, so the lists are created in the order baud, parity, stop
    // bits, which must match the fields of LineFields.
    return {list(row, baud_texts(), QStringLiteral("9600"), 6, 8),
            list(row, {"Нет", "Четность", "Нечетность"}, QStringLiteral("Нет"), 4, 12),
            list(row, {"1", "2"}, QStringLiteral("1"), 3, 6)};
}

look::Pack& add_line_fields(look::Pack& pack, QWidget* row, QWidget* address, int address_chars,
                            const LineFields& fields) {
    // Leaves the pack open: the caller may add more and has to call end().
    return pack.add(caption(row, QStringLiteral("Адрес:"), look::arial(9), address_chars), kItemPadX)
        .add(address, kItemPadX)
        .add(caption(row, QStringLiteral("Скорость:"), look::arial(9), 8), kItemPadX)
        .add(fields.baud, kItemPadX)
        .add(caption(row, QStringLiteral("Четность:"), look::arial(9), 8), kItemPadX)
        .add(fields.parity, kItemPadX)
        .add(caption(row, QStringLiteral("Стоп-биты:"), look::arial(9), 10), kItemPadX)
        .add(fields.stop, kItemPadX);
}

void set_enabled(std::initializer_list<QWidget*> widgets, bool enabled) {
    for (QWidget* w : widgets) {
        if (w) w->setEnabled(enabled);
    }
}

}  // namespace ttr::parts
