/*
 * Ties a drop-down list's tooltip and its popup's least width to its contents: handlers connected
 * to the combo's text signals and its model's signals reapply both, and one direct run of each
 * covers the state at the call.
 */
#include "ui/port_field.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

namespace ttr {

int port_list_popup_width(const QComboBox* combo) {
    const QAbstractItemView* view = combo->view();
    int width = view->sizeHintForColumn(0) + 2 * view->frameWidth();
    // With 10 visible rows, 10 entries need no scroll bar; an 11th adds its width.
    if (combo->count() > combo->maxVisibleItems()) {
        width += view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    }
    return width;
}

void show_long_port_names(QComboBox* combo) {
    const auto follow_text = [combo](const QString& text) {
        combo->setToolTip(text);
        if (QLineEdit* line = combo->lineEdit()) line->setToolTip(text);
    };
    // The list never narrower than the field, wider as its entries need.
    const auto follow_entries = [combo] {
        // A list needing 240 px under a 100 px field gets 240; one needing 60 gets 100.
        combo->view()->setMinimumWidth(std::max(port_list_popup_width(combo), combo->width()));
    };
    QObject::connect(combo, &QComboBox::editTextChanged, combo, follow_text);
    QObject::connect(combo, &QComboBox::currentTextChanged, combo, follow_text);
    // The connections hold for the model set at this moment, so give the combo any other model
    // before this call.
    QAbstractItemModel* model = combo->model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, combo, follow_entries);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, combo, follow_entries);
    QObject::connect(model, &QAbstractItemModel::modelReset, combo, follow_entries);
    QObject::connect(model, &QAbstractItemModel::dataChanged, combo, follow_entries);
    follow_text(combo->currentText());
    follow_entries();
}

}  // namespace ttr
