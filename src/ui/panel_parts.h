// Builders shared by the panel files (internal to the ui library).
#pragma once

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <initializer_list>

#include "ui/look.h"
#include "ui/rs485_interface.h"

namespace ttr::parts {

// Spaces of the panel grid.
inline constexpr int kPanelPadY = 5;
inline constexpr int kRowPadY = 3;
inline constexpr int kTightRowPadY = 2;  // value rows and button rows
inline constexpr int kItemPadX = 2;

QGroupBox* titled_frame(QWidget* parent, const QString& title);
// The packer inside a titled frame, with its inner margins.
look::Pack panel_column(QGroupBox* box);
QFrame* frame(QWidget* parent);
QLabel* caption(QWidget* parent, const QString& text, const QFont& font, int chars,
                Qt::Alignment align = Qt::AlignRight);
QLabel* label(QWidget* parent, const QString& text, const QFont& font, const QString& fg);
QPushButton* button(QWidget* parent, const QString& text, const QFont& font, const QString& bg,
                    int chars, look::Relief relief = look::Relief::Raised);
QLineEdit* entry(QWidget* parent, const QString& text, int chars);
QComboBox* list(QWidget* parent, const QStringList& entries, const QString& value, int rows,
                int chars);
void wire(QPushButton* button, const Rs485Actions::Action& action);
// The rates the device can be set to, as the speed lists offer them.
QStringList baud_texts();

// The speed, parity and stop-bit lists of a line-settings row: the manual
// connection's and the line-settings write's.
struct LineFields {
    QComboBox* baud;
    QComboBox* parity;
    QComboBox* stop;
};
LineFields line_fields(QWidget* row);
// "Адрес:" (its caption `address_chars` wide) and `address`, then the three
// lists, each after its caption.
look::Pack& add_line_fields(look::Pack& pack, QWidget* row, QWidget* address, int address_chars,
                            const LineFields& fields);

// Enables or disables each of `widgets` that still exists.
void set_enabled(std::initializer_list<QWidget*> widgets, bool enabled);

}  // namespace ttr::parts
