// Widgets that behave the way the operator's panels need and that Qt does not
// offer as they are.
#pragma once

#include <QAbstractSpinBox>
#include <QBasicTimer>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>

namespace ttr {

// A spin box whose arrows step whole numbers within [minimum, maximum] and
// stop at the ends, while the operator may type any text: connecting checks
// the address and reports a wrong one in the log.
class TextSpinBox : public QAbstractSpinBox {
    Q_OBJECT
public:
    TextSpinBox(int minimum, int maximum, QWidget* parent = nullptr);
    void setText(const QString& text);
    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

protected:
    StepEnabled stepEnabled() const override;

private:
    int minimum_;
    int maximum_;
};

// A label that keeps to one line up to `wrap_px` wide and breaks longer text
// onto further lines at blanks; it is as wide as its longest line.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    WrappingLabel(const QString& text, int wrap_px, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Its height follows from wrap_px, not from the width it is given; a
    // word-wrapping QLabel would make the scrolled content area size itself
    // by height-for-width from its preferred sizes and scroll before the log
    // has given up any height.
    bool hasHeightForWidth() const override { return false; }

private:
    int wrap_px_;
};

// The message log's text area: asks for `lines` lines of height, gives them
// up down to `least_lines` on a short screen, and draws its insertion cursor
// in its own colour (Qt draws it in the text colour).
class LogView : public QPlainTextEdit {
    Q_OBJECT
public:
    LogView(int lines, int least_lines, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The height that shows `lines` whole lines.
    int height_for_lines(int lines) const;
    void setCaretColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void restart_blink();
    int lines_;
    int least_lines_;
    QColor caret_colour_{Qt::white};
    bool caret_on_ = false;
    QBasicTimer blink_;
};

// A drop-down list the operator can only pick from, while the program may set
// any text into it (the port list shows "COM1" even when no such entry
// exists). A click anywhere on it opens the list.
QComboBox* make_read_only_combo(const QStringList& entries, const QString& value, int rows,
                                QWidget* parent = nullptr);

}  // namespace ttr
