#include "ui/widgets.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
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

LogView::LogView(int lines, QWidget* parent) : QPlainTextEdit(parent), lines_(lines) {
    // The own caret replaces Qt's, which is drawn in the text colour.
    setCursorWidth(0);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        restart_blink();
        viewport()->update();
    });
}

QSize LogView::sizeHint() const {
    const QSize base = QPlainTextEdit::sizeHint();
    const int frame = 2 * frameWidth();
    const QMargins m = viewportMargins();
    const int text = lines_ * QFontMetrics(font()).lineSpacing() +
                     2 * static_cast<int>(document()->documentMargin());
    return {base.width(), text + frame + m.top() + m.bottom()};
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

// Opens the list on a click into the text part, as a pick-only list does.
class PopupOnClick : public QObject {
public:
    explicit PopupOnClick(QComboBox* combo) : QObject(combo), combo_(combo) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && combo_->isEnabled()) {
            combo_->showPopup();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QComboBox* combo_;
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
    combo->lineEdit()->installEventFilter(new PopupOnClick(combo));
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
