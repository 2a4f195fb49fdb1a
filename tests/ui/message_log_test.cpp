/*
 * Drives a log shown in a QPlainTextEdit through append_log_entry, log_content, clear_log_content
 * and save_log_to_file, and compares what the area shows, what the log reports and what lands on
 * disk. MessageLogTest supplies the view, a scripted save dialog, a fixed clock and temporary
 * folders. LogWindowTest builds on it and shrinks the LogKeeper window, so a few hundred lines
 * already push older ones out of the document into the store. From then on the document holds a
 * slice, first_shown to last_shown, while content and saved file must still cover the whole log.
 * Oracle puts the same entries into a plain document and serves as the reference.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <system_error>

#include "qt_test_app.h"
#include "ui/dialogs.h"
#include "ui/log_keeper.h"
#include "ui/message_log.h"
#include "ui/save_folder.h"

namespace ttr {
namespace {

#ifdef Q_OS_WIN
// Saved files are compared as raw bytes, so the expectations must spell out the platform's line
// ending themselves.
const QByteArray kEol = "\r\n";
#else
const QByteArray kEol = "\n";
#endif

// Opened without QIODevice::Text, so a "\r\n" in the file reaches the comparison unchanged. A file
// that cannot be opened gives a marker text, which shows up in the failure message instead of
// passing for an empty file.
QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// googletest builds a new fixture per test, so log, dialog script and folders start empty. The
// view is constructed with the fixture, before SetUp runs, and a widget needs the application by
// then: the global environment in qt_test_app.h has created it, and the call in SetUp returns at
// once.
class MessageLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensure_qt_application();
        // Low enough that a long log overflows and gets a scroll bar, while a single line still
        // fits without one.
        view.resize(400, 120);
        view.show();
    }
    // The time is fixed, so an entry made here starts with "[14:03:09] " and expectations can be
    // written as constants.
    void append(const QString& message) { append_log_entry(&view, format_log_entry(QTime(14, 3, 9), message)); }
    // Saves with a dialog that would start in `program_dir`'s logs folder.
    std::optional<QString> save(const QString& program_dir) {
        // A new SaveFolder per call: the folder of one save is not remembered for the next, and
        // the dialog starts from program_dir again. The result is empty after a cancel, otherwise
        // it holds the line to log, for success and failure alike.
        SaveFolder folder(program_dir, documents.path());
        return save_log_to_file(&view, dialogs, nullptr, folder, now);
    }

    QPlainTextEdit view;
    ScriptedDialogs dialogs;
    QTemporaryDir sandbox;
    // Kept apart from sandbox, so a check that sandbox is empty looks at the program's side alone.
    QTemporaryDir documents;
    // Month, hour, minute and second have one digit, so the proposed file name also shows the zero
    // padding: 20240131_090507.
    const QDateTime now{QDate(2024, 1, 31), QTime(9, 5, 7)};
};

TEST(LogEntryFormat, StampBlankMessageNewline) {
    struct Case {
        QTime time;
        QString message;
        QString entry;
    };
    // The numbers of the time are padded to two digits: 9, 5, 7 gives [09:05:07]. A message of two
    // lines gets one stamp, in front of the first, and an empty message keeps the blank after the
    // bracket.
    const Case cases[] = {
        {QTime(14, 3, 9), "x", "[14:03:09] x\n"},
        {QTime(9, 5, 7), "📤 Отправлена команда: 010400080001B008",
         "[09:05:07] 📤 Отправлена команда: 010400080001B008\n"},
        {QTime(0, 0, 0), "two\nlines", "[00:00:00] two\nlines\n"},
        {QTime(23, 59, 59), "", "[23:59:59] \n"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_log_entry(c.time, c.message), c.entry) << c.message.toStdString();
}

TEST_F(MessageLogTest, AppendsBehindTypedTextAndScrollsToTheEnd) {
    for (int i = 0; i < 200; ++i) append(QStringLiteral("line %1").arg(i));
    // The operator types at the end and scrolls to the top.
    QTextCursor typing(view.document());
    // This cursor is separate from the view's own, so the text is inserted without moving the
    // view's cursor. The last entry ended in a newline, so the end is an empty paragraph.
    typing.movePosition(QTextCursor::End);
    // No newline follows the typed text. The next entry therefore continues on the same line,
    // which gives "typed[14:03:09] last" below.
    typing.insertText(QStringLiteral("typed"));
    view.verticalScrollBar()->setValue(0);
    // Without an overflow value and maximum would both be 0, and the check for scrolling to the
    // end would pass with nothing scrolled.
    ASSERT_GT(view.verticalScrollBar()->maximum(), 0);

    append(QStringLiteral("last"));

    EXPECT_TRUE(log_content(&view).endsWith(QStringLiteral("line 199\ntyped[14:03:09] last\n")));
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
}

// Counts the queued calls an object receives.
class QueuedCalls : public QObject {
public:
    int count = 0;

protected:
    // MetaCall is the event by which Qt delivers a queued call. Returning false passes the event
    // on, so the watched view still works as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) ++count;
        return false;
    }
};

TEST_F(MessageLogTest, ABurstOfLinesLeavesNoEventPerLineAndTheScrollBarStillFollows) {
    append(QStringLiteral("first"));
    // Work queued by showing the view and by the first line is done here, before the filter is
    // installed, so it is not counted.
    QApplication::processEvents();
    // The starting point for the check after the burst: the bar has to appear because of the new
    // lines.
    ASSERT_FALSE(view.verticalScrollBar()->isVisible());
    QueuedCalls calls;
    view.installEventFilter(&calls);

    // Lines appended without a turn of the event loop, as a busy handler does.
    for (int i = 0; i < 1000; ++i) append(QStringLiteral("line %1").arg(i));
    QApplication::processEvents();

    EXPECT_LT(calls.count, 10);  // one a line before: a burst held its lines' worth of events
    EXPECT_TRUE(view.verticalScrollBar()->isVisible());
    clear_log_content(&view);
    QApplication::processEvents();
    EXPECT_FALSE(view.verticalScrollBar()->isVisible());
}

// Checks the bytes on disk: UTF-8 text, the platform's line endings, and one more ending after
// that of the last entry. The target lies in folders that do not exist yet, so the save has to
// create them.
TEST_F(MessageLogTest, SavedFileHoldsTheLinesAndOneExtraLineEnding) {
    append(QStringLiteral("a"));
    append(QStringLiteral("📥 Получен ответ: 010402001978FA"));
    append(QStringLiteral("c\u00a0d"));  // a no-break space stays one
    const QString path = sandbox.filePath(QStringLiteral("new/sub/log.txt"));  // directories missing
    dialogs.answer_save(path);

    const auto line = save(sandbox.path());

    ASSERT_TRUE(line);
    EXPECT_EQ(*line, QStringLiteral("💾 Лог сохранен в файл: %1").arg(path));
    // The literal is split before the d because a hex escape takes in as many hex digits as
    // follow: "\xa0d" would be read as one escape. C2 A0 is the no-break space in UTF-8. The
    // second kEol at the end is the extra line ending.
    const QByteArray expected = "[14:03:09] a" + kEol + "[14:03:09] " +
                                QStringLiteral("📥 Получен ответ: 010402001978FA").toUtf8() + kEol +
                                "[14:03:09] c\xc2\xa0" "d" + kEol + kEol;
    EXPECT_EQ(read_bytes(path), expected);
}

TEST_F(MessageLogTest, DialogGetsEveryOption) {
    // No answer is scripted, so the dialog is cancelled, but the call and its options are recorded
    // all the same.
    save(sandbox.path());

    ASSERT_EQ(dialogs.calls.size(), 1u);
    const SaveFileOptions& o = dialogs.calls[0].save;
    EXPECT_EQ(o.title, QStringLiteral("Сохранить лог как..."));
    EXPECT_EQ(o.initial_dir, sandbox.path() + QStringLiteral("/logs"));
    // Built from the fixture's clock: 31 January 2024, 9:05:07 becomes 20240131_090507.
    EXPECT_EQ(o.initial_file, QStringLiteral("device_log_20240131_090507.txt"));
    EXPECT_EQ(o.filters, QStringList({QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*.*)")}));
    EXPECT_EQ(o.default_suffix, QStringLiteral("txt"));
    EXPECT_TRUE(o.confirm_overwrite);
}

TEST_F(MessageLogTest, CancelWritesAndCreatesNothing) {
    append(QStringLiteral("a"));
    // This folder does not exist. Neither it nor a logs folder inside it may appear merely because
    // the dialog was offered.
    const QString program = sandbox.filePath(QStringLiteral("program"));

    EXPECT_FALSE(save(program));  // no answer: cancel

    EXPECT_TRUE(QDir(sandbox.path()).isEmpty());
}

TEST_F(MessageLogTest, OverwritesAnExistingFile) {
    const QString path = sandbox.filePath(QStringLiteral("log.txt"));
    {
        // The inner scope closes the file, so its content is written out before the save opens the
        // same path.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // 30 bytes, against 14 or 16 for the new content, depending on the line ending. If the
        // save did not truncate the file, the rest of the old text would remain behind the new.
        old.write("a much longer earlier content\n");
    }
    append(QStringLiteral("a"));
    dialogs.answer_save(path);
    save(sandbox.path());
    EXPECT_EQ(read_bytes(path), "[14:03:09] a" + kEol + kEol);
}

// A failed save is reported through the returned line alone. The log itself must stay as it was,
// since adding the line is left to the caller.
TEST_F(MessageLogTest, FailuresGiveOneLineAndLeaveTheLogAlone) {
    // A regular file where a directory should be: fails even for root.
    const QString blocker = sandbox.filePath(QStringLiteral("blocker"));
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    append(QStringLiteral("a"));
    const QString before = log_content(&view);

    struct Case {
        const char* what;
        // Run just before the case's own save, so an answer is scripted for that one call.
        std::function<void()> script;
        QString failure_text;
    };
    const Case cases[] = {
        // The system's own text, in the locale's language.
        {"directory under a file", [&] { dialogs.answer_save(blocker + "/logs/log.txt"); },
         QString::fromStdString(std::make_error_code(std::errc::not_a_directory).message())},
        {"file is a directory", [&] { dialogs.answer_save(sandbox.path()); }, ""},
        {"dialog fails", [&] { dialogs.fail_save(QStringLiteral("no dialog")); }, "no dialog"},
    };
    for (const auto& c : cases) {
        c.script();
        const auto line = save(sandbox.path());
        ASSERT_TRUE(line) << c.what;
        EXPECT_TRUE(line->startsWith(QStringLiteral("❌ Ошибка сохранения: "))) << line->toStdString();
        EXPECT_TRUE(line->contains(c.failure_text)) << line->toStdString();
        EXPECT_EQ(log_content(&view), before) << c.what;
    }
    EXPECT_FALSE(QFileInfo::exists(blocker + "/logs"));
}

// ---- the window over a long log -------------------------------------------

// A small window: many pages over a few hundred lines.
const LogKeeper::Window kSmall{.tail = 60, .trim = 20, .page = 25, .near_edge = 10, .most = 100};

QString stamped(int i) { return QStringLiteral("[14:03:09] line %1").arg(i); }

// What the area's own document made of the same entries: the content as it
// was before the log kept its lines out of the document.
class Oracle {
public:
    void append(const QString& entry) {
        QTextCursor cursor(&document_);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(entry);
    }
    // toRawText is used because toPlainText would turn no-break spaces into ordinary ones. The raw
    // text marks paragraph and line breaks with U+2029 and U+2028, so both are mapped to "\n"
    // here.
    QString content() const {
        QString text = document_.toRawText();
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        text.replace(QChar::LineSeparator, QLatin1Char('\n'));
        return text;
    }

private:
    QTextDocument document_;
};

class LogWindowTest : public MessageLogTest {
protected:
    // The base comes first, as it sets up the view. The small window is set before a line is
    // logged, so it applies to the whole log of a test.
    void SetUp() override {
        MessageLogTest::SetUp();
        keeper().set_window(kSmall);
    }
    // Lines "line first" to "line first + count - 1", added while the area
    // is hidden (it lays nothing out then: faster, and the same content).
    void fill(int count, int first = 0) {
        view.hide();
        for (int i = first; i < first + count; ++i) append(QStringLiteral("line %1").arg(i));
        view.show();
        // Layout and scroll range are brought up to date after showing the view. The tests read
        // the bar's value and maximum right after fill.
        QCoreApplication::processEvents();
    }
    LogKeeper& keeper() { return LogKeeper::of(&view); }
    QScrollBar* bar() { return view.verticalScrollBar(); }
    // The line at the top of the area, as the area scrolls it.
    QString top_line() { return view.document()->findBlockByLineNumber(bar()->value()).text(); }
    // Goes the whole way through the dialog and the file, then maps the platform's line ending
    // back to "\n", so one expectation serves on every platform. Repeated calls overwrite the same
    // file.
    QString saved_text() {
        const QString path = sandbox.filePath(QStringLiteral("log.txt"));
        dialogs.answer_save(path);
        save(sandbox.path());
        return QString::fromUtf8(read_bytes(path)).replace(QString::fromLatin1(kEol), QStringLiteral("\n"));
    }
    // The content of lines 0 to count - 1.
    static QString lines(int count) {
        QString text;
        for (int i = 0; i < count; ++i) text += stamped(i) + QLatin1Char('\n');
        return text;
    }
    // As the keyboard types it (QTest::keyClicks knows only ASCII).
    void type(const QString& text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(&view, &press);
    }
};

TEST_F(LogWindowTest, ContentAndFileAreWhatTheAreaItselfWouldHold) {
    // Everything the document would turn into a paragraph break or keep as
    // it is, first inside the window, then out of it in the store.
    const QString messages[] = {
        "📥 Получен ответ: 010402001978FA",
        "c\u00a0d",
        "two\nlines",
        "carriage\rreturn",
        "crlf\r\nend",
        "\r\n\r",
        "paragraph\u2029separator",
        "line\u2028separator",
        "frame\uFDD0marks\uFDD1",
        "",
        "tab\tand  spaces ",
        "🌡️ Температура: 25,3°C",
    };
    // Both sides get the identical entry. Note that format_log_entry appends a newline: the
    // message "\r\n\r" becomes "\r\n\r\n", its last carriage return pairs with that newline, and
    // the document makes two breaks of it, not three.
    Oracle oracle;
    for (const QString& m : messages) {
        const QString entry = format_log_entry(QTime(14, 3, 9), m);
        append_log_entry(&view, entry);
        oracle.append(entry);
    }
    ASSERT_EQ(log_content(&view), oracle.content());

    view.hide();
    // 180 more entries, well beyond the 80 of tail and trim together, push the messages above out
    // of the document. The same comparison then covers text that comes from the store.
    for (int i = 0; i < 3 * kSmall.tail; ++i) {
        const QString entry = format_log_entry(QTime(14, 3, 9), QStringLiteral("line %1").arg(i));
        append_log_entry(&view, entry);
        oracle.append(entry);
    }
    ASSERT_GT(keeper().first_shown(), 20u);  // the messages left the window
    EXPECT_EQ(log_content(&view), oracle.content());
    const QString path = sandbox.filePath(QStringLiteral("log.txt"));
    dialogs.answer_save(path);
    save(sandbox.path());
    // The file is the content plus one extra newline. The line endings are converted last, so the
    // extra one is converted too.
    QByteArray expected = (oracle.content() + QLatin1Char('\n')).toUtf8();
    expected.replace("\n", kEol);
    EXPECT_EQ(read_bytes(path), expected);
}

TEST_F(LogWindowTest, AreaHoldsTheNewestLinesAndTheLogAllOfThem) {
    // The program's own window.
    keeper().set_window(LogKeeper::Window{});
    const LogKeeper::Window window = keeper().window();
    // More than two full windows, plus an odd rest, so the count does not fall on a multiple of
    // the window's sizes.
    const int count = 2 * (window.tail + window.trim) + 123;
    fill(count);

    // One block more than there are lines: the newline of the last entry leaves an empty block at
    // the end. The newest line is therefore the block before the last one.
    EXPECT_LE(view.document()->blockCount(), window.tail + window.trim + 1);
    EXPECT_EQ(view.document()->lastBlock().previous().text(), stamped(count - 1));
    EXPECT_EQ(bar()->value(), bar()->maximum());
    EXPECT_EQ(log_content(&view), lines(count));
    EXPECT_EQ(saved_text(), lines(count) + QLatin1Char('\n'));
}

TEST_F(LogWindowTest, ScrollingBackReachesTheOldestLineAndForwardTheNewest) {
    // Line by line, as the arrow keys or the wheel go: the line at the top
    // is always the next one, also where a page is loaded, and the area
    // never holds more than its window.
    const int count = 1000;
    fill(count);
    const auto number_at_top = [this] { return top_line().section(QLatin1Char(' '), 2).toInt(); };

    int top = number_at_top();
    while (top > 0) {
        bar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        // Loading a page above shifts the lines in the document by 25. Unless the bar's value
        // moves along, the top line jumps here instead of going back by one.
        ASSERT_EQ(number_at_top(), top - 1);
        ASSERT_LE(view.document()->blockCount(), kSmall.most);
        top = number_at_top();
    }
    EXPECT_EQ(top_line(), stamped(0));
    EXPECT_EQ(keeper().first_shown(), 0u);

    // The bar at its maximum may just mean the end of the loaded slice. The newest line is reached
    // when last_shown has caught up with the store as well.
    while (bar()->value() < bar()->maximum() || keeper().last_shown() < keeper().store().size()) {
        bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        ASSERT_EQ(number_at_top(), top + 1);
        ASSERT_LE(view.document()->blockCount(), kSmall.most);
        top = number_at_top();
    }
    EXPECT_EQ(view.document()->lastBlock().previous().text(), stamped(count - 1));
    EXPECT_EQ(log_content(&view), lines(count));
}

TEST_F(LogWindowTest, ThumbLetGoAtTheTopLoadsTheLinesAbove) {
    fill(4 * kSmall.tail);
    const std::size_t first = keeper().first_shown();
    // Stands for the mouse holding the thumb; the value can change meanwhile without the thumb
    // being let go.
    bar()->setSliderDown(true);
    bar()->setValue(0);
    EXPECT_EQ(keeper().first_shown(), first);  // not while dragging
    EXPECT_EQ(top_line(), stamped(static_cast<int>(first)));

    bar()->setSliderDown(false);

    EXPECT_EQ(keeper().first_shown(), first - kSmall.page);
    EXPECT_EQ(top_line(), stamped(static_cast<int>(first)));  // the same line stays in view
    // The 25 loaded lines now lie above the line in view, so the bar has left its minimum and
    // there is room to scroll on.
    EXPECT_GT(bar()->value(), 0);
}

TEST_F(LogWindowTest, CtrlHomeGoesToTheOldestLineAndCtrlEndToTheNewest) {
    const int count = 4 * kSmall.tail;
    fill(count);

    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(top_line(), stamped(0));
    EXPECT_EQ(view.textCursor().position(), 0);

    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(bar()->value(), bar()->maximum());
    // The cursor stands behind the last newline, in the empty last block, so the newest line is
    // the block before it.
    EXPECT_EQ(view.textCursor().block().previous().text(), stamped(count - 1));
    EXPECT_EQ(log_content(&view), lines(count));
}

TEST_F(LogWindowTest, ALineLoggedWhileScrolledBackGoesToTheEndInView) {
    const int count = 4 * kSmall.tail;
    fill(count);
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);

    append(QStringLiteral("line %1").arg(count));

    EXPECT_EQ(bar()->value(), bar()->maximum());
    EXPECT_EQ(view.document()->lastBlock().previous().text(), stamped(count));
    EXPECT_EQ(keeper().last_shown(), keeper().store().size());
    EXPECT_EQ(log_content(&view), lines(count + 1));
}

TEST_F(LogWindowTest, TextTypedAnywhereIsSavedWhereItWasTyped) {
    const int count = 4 * kSmall.tail;
    fill(count);
    // At the very beginning, after Ctrl+Home; then at the end, with a new line.
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    type(QStringLiteral("начало "));
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    type(QStringLiteral("конец"));
    // Ends the typed line, so the next entry starts on a line of its own instead of continuing
    // behind the typed text.
    QTest::keyClick(&view, Qt::Key_Return);
    append(QStringLiteral("line %1").arg(count));

    QString expected = lines(count + 1);
    expected.insert(expected.lastIndexOf(stamped(count)), QStringLiteral("конец\n"));
    expected.prepend(QStringLiteral("начало "));
    EXPECT_EQ(log_content(&view), expected);
    EXPECT_EQ(saved_text(), expected + QLatin1Char('\n'));
}

TEST_F(LogWindowTest, ClearDropsEveryLineAndTheLogStartsAgain) {
    fill(4 * kSmall.tail);

    clear_log_content(&view);
    append(QStringLiteral("Лог очищен"));

    // log_content covers the store and the document, toPlainText the document alone. Both must
    // hold just the new line, so neither keeps a remainder of the old log.
    EXPECT_EQ(log_content(&view), QStringLiteral("[14:03:09] Лог очищен\n"));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("[14:03:09] Лог очищен\n"));
    EXPECT_EQ(saved_text(), QStringLiteral("[14:03:09] Лог очищен\n\n"));
}

TEST_F(LogWindowTest, SelectionStaysOnItsTextWhileLinesAreLoadedAbove) {
    fill(4 * kSmall.tail);
    // The operator selects the top three lines of the window and copies them.
    const QTextBlock first = view.document()->firstBlock();
    QTextCursor selection(first);
    // From the start of the first block to the end of the third one's text. length() counts the
    // paragraph separator too, hence the minus one.
    selection.setPosition(first.next().next().position() + first.next().next().length() - 1, QTextCursor::KeepAnchor);
    view.setTextCursor(selection);
    const QString selected = view.textCursor().selectedText();

    bar()->triggerAction(QAbstractSlider::SliderToMinimum);  // a page is loaded above

    ASSERT_LT(keeper().first_shown(), static_cast<std::size_t>(3 * kSmall.tail));
    EXPECT_EQ(view.textCursor().selectedText(), selected);
    view.copy();
    const int n = static_cast<int>(keeper().first_shown()) + kSmall.page;
    EXPECT_EQ(QApplication::clipboard()->text(), stamped(n) + "\n" + stamped(n + 1) + "\n" + stamped(n + 2));
}

}  // namespace
}  // namespace ttr
