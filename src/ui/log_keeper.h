// Keeps every line of a log area and lets the area's document hold only a
// window of them. A paragraph costs a text document nearly 900 bytes and the
// log is never trimmed, so the lines live in a LogStore (about their UTF-8
// size) and the document shows the newest few thousand, or, while the
// operator scrolls back, the ones around the place he reads: reaching either
// end of the window loads the next page of the store. Ctrl+Home and Ctrl+End
// go to the very first and the very last line.
//
// The document stays editable: what the operator types in the window goes
// back into the store before the window moves, the log is saved or a line is
// appended.
#pragma once

#include <QObject>
#include <QString>
#include <cstddef>

#include "ui/log_store.h"

class QPlainTextEdit;
class QScrollBar;
class QTextCursor;
class QTextDocument;

namespace ttr {

class LogKeeper : public QObject {
    Q_OBJECT
public:
    // How much of the log the document holds, in paragraphs. The defaults
    // cost the document about 5 MB, whatever the log's length.
    struct Window {
        int tail = 5000;  // behind the newest line
        int trim = 500;   // over the tail before the oldest of them go
        // Loaded at a time when the operator comes this near an end of
        // the window.
        int page = 1000;
        int near_edge = 200;
        int most = 8000;  // while the operator scrolls: a selection may span that much
    };

    // The area's keeper, created on first use as a child of the area; it
    // takes over whatever the area holds then.
    static LogKeeper& of(QPlainTextEdit* view);
    // Tests take small windows, to see many pages cheaply.
    void set_window(const Window& window) { window_ = window; }
    const Window& window() const { return window_; }

    // Adds `text` at the very end and scrolls there.
    void append(const QString& text);
    // Empties the store and the area.
    void clear();
    // The whole content, every paragraph (store and window) in order.
    const LogStore& store();
    QString content();

    // The window: store paragraphs [first_shown, last_shown) are the
    // document's blocks.
    std::size_t first_shown() const { return first_; }
    std::size_t last_shown() const { return last_; }
    void show_oldest();
    void show_newest();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit LogKeeper(QPlainTextEdit* view);

    void coalesce_scroll_bar_checks(QScrollBar* bar);
    QTextDocument* document() const;
    QTextCursor end_cursor() const;
    bool at_tail() const { return last_ == store_.size(); }
    // What the operator changed in the window goes into the store.
    void sync();
    void on_scrolled();
    void show(std::size_t first, std::size_t last);
    void load_before(std::size_t count);
    void load_after(std::size_t count);
    void drop_front(int blocks);
    void drop_back(int blocks);
    QString joined(std::size_t first, std::size_t last) const;
    void store_text(QStringView text);

    QPlainTextEdit* view_;
    Window window_;
    LogStore store_;
    std::size_t first_ = 0;
    std::size_t last_ = 1;
    bool dirty_ = true;  // the document holds what the store does not
    int applying_ = 0;   // our own changes: not the operator's
    bool bar_check_due_ = false;
};

}  // namespace ttr
