#include "ui/log_keeper.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <string>
#include <vector>

namespace ttr {

namespace {

// Where a text cursor's insertText starts a new block: the store splits the
// same way, so that its paragraphs are the document's blocks.
bool starts_block(char16_t ch) {
    return ch == u'\n' || ch == u'\r' || ch == QChar::ParagraphSeparator || ch == 0xFDD0 || ch == 0xFDD1;
}

// A block's text as the store keeps it: UTF-8, its line separators (U+2028)
// as '\n', as saving writes them.
std::string to_store(QStringView text) {
    QByteArray bytes = text.toUtf8();
    if (text.contains(QChar::LineSeparator)) bytes.replace("\xE2\x80\xA8", "\n");
    return bytes.toStdString();
}

QString from_store(std::string_view bytes) {
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// Our own changes to the document; the operator's set the keeper dirty.
class Applying {
public:
    explicit Applying(int& depth) : depth_(depth) { ++depth_; }
    ~Applying() { --depth_; }
    Applying(const Applying&) = delete;
    Applying& operator=(const Applying&) = delete;

private:
    int& depth_;
};

}  // namespace

LogKeeper& LogKeeper::of(QPlainTextEdit* view) {
    if (auto* keeper = view->findChild<LogKeeper*>(QString(), Qt::FindDirectChildrenOnly)) return *keeper;
    return *new LogKeeper(view);
}

LogKeeper::LogKeeper(QPlainTextEdit* view) : QObject(view), view_(view) {
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int, int) {
        if (!applying_) dirty_ = true;
    });
    QScrollBar* bar = view->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar] {
        // A dragged thumb loads the next page once it is let go.
        if (!applying_ && !bar->isSliderDown()) on_scrolled();
    });
    connect(bar, &QScrollBar::sliderReleased, this, [this] { on_scrolled(); });
    coalesce_scroll_bar_checks(bar);
    view->installEventFilter(this);
}

void LogKeeper::coalesce_scroll_bar_checks(QScrollBar* bar) {
    // The area decides whether to show its scroll bar in a queued call on
    // every change of the bar's range, that is on every appended line. Lines
    // appended without a turn of the event loop each left a pending event
    // (about 170 bytes with its place in the queue) until the loop ran: a
    // burst of a million lines held 160 MB of them. The check reads the state
    // as it is when it runs, so one call a turn does the same. Where Qt has
    // no such private slot to disconnect, its own connection stays.
    const bool replaced =
        QObject::disconnect(bar, SIGNAL(rangeChanged(int, int)), view_, SLOT(_q_showOrHideScrollBars()));
    if (!replaced) return;
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (bar_check_due_) return;
        bar_check_due_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                bar_check_due_ = false;
                QMetaObject::invokeMethod(view_, "_q_showOrHideScrollBars");
            },
            Qt::QueuedConnection);
    });
}

QTextDocument* LogKeeper::document() const { return view_->document(); }

void LogKeeper::store_text(QStringView text) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
        if (!starts_block(ch)) continue;
        store_.append(to_store(text.sliced(start, i - start)));
        store_.close_paragraph();
        if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;  // one break
        start = i + 1;
    }
    store_.append(to_store(text.sliced(start)));
}

void LogKeeper::sync() {
    if (!dirty_) return;
    std::vector<std::string> blocks;
    blocks.reserve(static_cast<std::size_t>(document()->blockCount()));
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) blocks.push_back(to_store(b.text()));
    store_.replace(first_, last_, blocks);
    last_ = first_ + blocks.size();
    dirty_ = false;
}

void LogKeeper::append(const QString& text) {
    sync();
    if (!at_tail()) show_newest();
    store_text(text);
    Applying own(applying_);
    QTextCursor cursor = end_cursor();
    cursor.insertText(text);
    // Trimmed in batches: a document change costs about as much for one
    // line as for hundreds.
    if (document()->blockCount() > window_.tail + window_.trim) drop_front(document()->blockCount() - window_.tail);
    last_ = store_.size();
    QScrollBar* bar = view_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void LogKeeper::clear() {
    Applying own(applying_);
    view_->clear();
    store_.clear();
    first_ = 0;
    last_ = 1;
    dirty_ = false;
}

const LogStore& LogKeeper::store() {
    sync();
    return store_;
}

QString LogKeeper::content() {
    QString text;
    store().for_each_span([&text](std::string_view span) {
        text += QString::fromUtf8(span.data(), static_cast<qsizetype>(span.size()));
    });
    return text;
}

QString LogKeeper::joined(std::size_t first, std::size_t last) const {
    QString text;
    for (std::size_t i = first; i < last; ++i) {
        if (i > first) text += QLatin1Char('\n');
        text += from_store(store_.paragraph(i));
    }
    return text;
}

void LogKeeper::show(std::size_t first, std::size_t last) {
    sync();
    Applying own(applying_);
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(joined(first, last));
    first_ = first;
    last_ = last;
}

void LogKeeper::show_newest() {
    const std::size_t n = store().size();
    show(n - std::min<std::size_t>(n, static_cast<std::size_t>(window_.tail)), n);
    QScrollBar* bar = view_->verticalScrollBar();
    Applying own(applying_);
    bar->setValue(bar->maximum());
}

void LogKeeper::show_oldest() {
    show(0, std::min<std::size_t>(store().size(), static_cast<std::size_t>(window_.tail)));
    Applying own(applying_);
    view_->verticalScrollBar()->setValue(0);
}

QTextCursor LogKeeper::end_cursor() const {
    // Not QTextCursor(document) and movePosition(End): that lays out the
    // first block, and a new first block after each trim costs a line with
    // an emoji more than the rest of the append.
    QTextCursor cursor(document()->lastBlock());
    cursor.setPosition(document()->characterCount() - 1);
    return cursor;
}

void LogKeeper::drop_front(int blocks) {
    QTextCursor cursor(document());
    // In an edit block the cursor does not lay out the block it moves to.
    cursor.beginEditBlock();
    cursor.setPosition(document()->findBlockByNumber(blocks).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    first_ += static_cast<std::size_t>(blocks);
}

void LogKeeper::drop_back(int blocks) {
    const QTextBlock kept = document()->findBlockByNumber(document()->blockCount() - blocks - 1);
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(kept.position() + kept.length() - 1);
    cursor.setPosition(document()->characterCount() - 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    last_ -= static_cast<std::size_t>(blocks);
}

void LogKeeper::load_before(std::size_t count) {
    sync();
    const std::size_t n = std::min(count, first_);
    if (n == 0) return;
    QScrollBar* bar = view_->verticalScrollBar();
    const QTextBlock top = document()->findBlockByLineNumber(bar->value());
    const int top_number = top.blockNumber();
    const int line_in_top = bar->value() - top.firstLineNumber();

    Applying own(applying_);
    QTextCursor(document()).insertText(joined(first_ - n, first_) + QLatin1Char('\n'));
    first_ -= n;
    const int excess = document()->blockCount() - window_.most;
    if (excess > 0) drop_back(excess);
    // The same line stays at the top.
    bar->setValue(document()->findBlockByNumber(top_number + static_cast<int>(n)).firstLineNumber() + line_in_top);
}

void LogKeeper::load_after(std::size_t count) {
    sync();
    const std::size_t n = std::min(count, store_.size() - last_);
    if (n == 0) return;
    QScrollBar* bar = view_->verticalScrollBar();
    const int value = bar->value();

    Applying own(applying_);
    end_cursor().insertText(QLatin1Char('\n') + joined(last_, last_ + n));
    last_ += n;
    const int excess = document()->blockCount() - window_.most;
    if (excess > 0) {
        const int lines_dropped = document()->findBlockByNumber(excess).firstLineNumber();
        drop_front(excess);
        bar->setValue(value - lines_dropped);
    } else {
        bar->setValue(value);
    }
}

void LogKeeper::on_scrolled() {
    QScrollBar* bar = view_->verticalScrollBar();
    const int top = document()->findBlockByLineNumber(bar->value()).blockNumber();
    const auto page = static_cast<std::size_t>(window_.page);
    if (top < window_.near_edge && first_ > 0) {
        load_before(page);
    } else if (!at_tail() && top + bar->pageStep() > document()->blockCount() - window_.near_edge) {
        load_after(page);
    }
}

bool LogKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The area then moves its cursor to the start or the end as usual.
        if (key->matches(QKeySequence::MoveToStartOfDocument) && first_ > 0) show_oldest();
        if (key->matches(QKeySequence::MoveToEndOfDocument) && !at_tail()) show_newest();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ttr
