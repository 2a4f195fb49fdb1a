#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

#include "ui/rs485_widgets.h"
#include "ui/widgets.h"

namespace ttr {

QString TextVar::get() const {
    QWidget* w = widget_.data();
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) return spin->text();
    return {};
}

void TextVar::set(const QString& text) const {
    QWidget* w = widget_.data();
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (combo->isEditable()) {
            combo->setEditText(text);
        } else if (const int index = combo->findText(text); index >= 0) {
            combo->setCurrentIndex(index);
        }
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(text);
    } else if (auto* text_spin = qobject_cast<TextSpinBox*>(w)) {
        text_spin->setText(text);
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
        // Any other spin box: its line edit is not public, but it is a child.
        if (auto* line = spin->findChild<QLineEdit*>()) line->setText(text);
    }
}

BoolVar::BoolVar(QCheckBox* box) : box_(box) {}

bool BoolVar::get() const { return box_ && box_->isChecked(); }

void BoolVar::set(bool value) const {
    // The action is wired to toggled: the program's own change runs none.
    if (!box_) return;
    const QSignalBlocker quiet(box_.data());
    box_->setChecked(value);
}

}  // namespace ttr
