#include "ui/widgets.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>
#include <climits>

namespace ttr {

// ---- TextSpinBox ---------------------------------------------------------

TextSpinBox::TextSpinBox(int minimum, int maximum, QWidget* parent)
    : QAbstractSpinBox(parent), minimum_(minimum), maximum_(maximum) {
    setWrapping(false);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

void TextSpinBox::setText(const QString& text) { lineEdit()->setText(text); }

void TextSpinBox::stepBy(int steps) {
    bool ok = false;
    const long long current = text().trimmed().toLongLong(&ok);
    // Text that is not a number starts the arrows from the lower end.
    const long long next = ok ? std::clamp<long long>(current + steps, minimum_, maximum_) : minimum_;
    lineEdit()->setText(QString::number(next));
}

QValidator::State TextSpinBox::validate(QString&, int&) const { return QValidator::Acceptable; }

void TextSpinBox::fixup(QString&) const {}

QAbstractSpinBox::StepEnabled TextSpinBox::stepEnabled() const {
    bool ok = false;
    const long long current = text().trimmed().toLongLong(&ok);
    if (!ok) return StepUpEnabled | StepDownEnabled;
    StepEnabled enabled = StepNone;
    if (current < maximum_) enabled |= StepUpEnabled;
    if (current > minimum_) enabled |= StepDownEnabled;
    return enabled;
}

// ---- WrappingLabel -------------------------------------------------------

WrappingLabel::WrappingLabel(const QString& text, int wrap_px, QWidget* parent)
    : QLabel(text, parent), wrap_px_(wrap_px) {
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize WrappingLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    const int frame = 2 * frameWidth() + m.left() + m.right() + 2 * margin();
    const QRect box = QFontMetrics(font()).boundingRect(
        QRect(0, 0, wrap_px_, INT_MAX / 4), static_cast<int>(alignment()) | Qt::TextWordWrap, text());
    // One pixel more than the text needs keeps the painter from breaking a
    // line that just fits.
    return {box.width() + 1 + frame,
            box.height() + 2 * frameWidth() + m.top() + m.bottom() + 2 * margin()};
}

QSize WrappingLabel::minimumSizeHint() const { return sizeHint(); }

// ---- LogView -------------------------------------------------------------

LogView::LogView(int lines, int least_lines, QWidget* parent)
    : QPlainTextEdit(parent), lines_(lines), least_lines_(least_lines) {
    // The own caret replaces Qt's, which is drawn in the text colour.
    setCursorWidth(0);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        restart_blink();
        viewport()->update();
    });
}

int LogView::height_for_lines(int lines) const {
    const int frame = 2 * frameWidth();
    const QMargins m = viewportMargins();
    const int text = lines * QFontMetrics(font()).lineSpacing() + 2 * static_cast<int>(document()->documentMargin());
    return text + frame + m.top() + m.bottom();
}

QSize LogView::sizeHint() const { return {QPlainTextEdit::sizeHint().width(), height_for_lines(lines_)}; }

QSize LogView::minimumSizeHint() const {
    return {QPlainTextEdit::minimumSizeHint().width(), height_for_lines(least_lines_)};
}

void LogView::setCaretColour(const QColor& colour) {
    caret_colour_ = colour;
    viewport()->update();
}

void LogView::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    if (!caret_on_ || !hasFocus()) return;
    QPainter painter(viewport());
    QRect r = cursorRect();
    r.setWidth(2);
    painter.fillRect(r, caret_colour_);
}

void LogView::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    restart_blink();
}

void LogView::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    blink_.stop();
    caret_on_ = false;
    viewport()->update();
}

void LogView::timerEvent(QTimerEvent* event) {
    if (event->timerId() != blink_.timerId()) {
        QPlainTextEdit::timerEvent(event);
        return;
    }
    caret_on_ = !caret_on_;
    viewport()->update(cursorRect().adjusted(-1, 0, 2, 0));
}

void LogView::restart_blink() {
    caret_on_ = hasFocus();
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0) {
        blink_.start(flash / 2, this);
    } else {
        blink_.stop();
    }
}

// ---- read-only drop-down list ---------------------------------------------

namespace {

// Opens the list on a press into the text part and keeps it open over the
// release, as Qt does for a press on a pick-only list. Qt's own path holds
// back the release only for a press on the arrow of an editable list; a press
// on the text would open the list and the release would close it again. So
// the release is held back here the same way: when it follows the press
// within a double-click interval and the pointer has not moved off. A later
// release, or one after a drag, goes to the list, which picks the entry
// under the pointer, as in Qt's own lists.
class PopupOnClick : public QObject {
public:
    explicit PopupOnClick(QComboBox* combo) : QObject(combo), combo_(combo), line_edit_(combo->lineEdit()) {
        line_edit_->installEventFilter(this);
        // Qt watches the same two for the releases it holds back; a filter
        // installed later sees each event first.
        QAbstractItemView* view = combo->view();
        popup_ = view->parentWidget();
        popup_->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        // No call on combo_ before we know the event is a press: the filter
        // also sees events while the list is being destroyed.
        if (watched == line_edit_) {
            if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) return false;
            auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() != Qt::LeftButton || !combo_->isEnabled()) return false;
            // A list one may type into (the port, for a gateway's name): the
            // first press opens the list, a press into the text that already
            // has the focus places the cursor.
            if (!line_edit_->isReadOnly() && line_edit_->hasFocus()) return false;
            pressed_at_ = press->globalPosition().toPoint();
            since_press_.start();
            holding_release_ = true;
            combo_->showPopup();
            return true;
        }
        if (!holding_release_) return false;
        if (type == QEvent::MouseMove) {
            const QPoint moved = static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - pressed_at_;
            if (moved.manhattanLength() > kStillPx) holding_release_ = false;
        } else if (type == QEvent::MouseButtonRelease) {
            holding_release_ = false;
            return since_press_.elapsed() < QApplication::doubleClickInterval();
        } else if (type == QEvent::Hide && watched == popup_) {
            holding_release_ = false;
        }
        return false;
    }

private:
    static constexpr int kStillPx = 9;  // Qt's own allowance for a shaky click
    QComboBox* combo_;
    QLineEdit* line_edit_;
    QWidget* popup_ = nullptr;
    QPoint pressed_at_;
    QElapsedTimer since_press_;
    bool holding_release_ = false;
};

}  // namespace

QComboBox* make_read_only_combo(const QStringList& entries, const QString& value, int rows,
                                QWidget* parent) {
    auto* combo = new QComboBox(parent);
    // Editable only so that it can show a text that is not an entry; the
    // operator cannot type into it.
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->lineEdit()->setReadOnly(true);
    new PopupOnClick(combo);
    combo->addItems(entries);
    combo->setMaxVisibleItems(rows);
    combo->setEditText(value);
    // Show a long entry from its start, as a pick-only list does, not
    // scrolled to the cursor at its end.
    QObject::connect(combo, &QComboBox::editTextChanged, combo->lineEdit(),
                     [line = combo->lineEdit()] { line->setCursorPosition(0); });
    combo->lineEdit()->setCursorPosition(0);
    return combo;
}

}  // namespace ttr
