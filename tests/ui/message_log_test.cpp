#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>
#include <system_error>

#include "qt_test_app.h"
#include "ui/dialogs.h"
#include "ui/message_log.h"

namespace ttr {
namespace {

#ifdef Q_OS_WIN
const QByteArray kEol = "\r\n";
#else
const QByteArray kEol = "\n";
#endif

QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class MessageLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensure_qt_application();
        view.resize(400, 120);
        view.show();
    }
    void append(const QString& message) { append_log_entry(&view, format_log_entry(QTime(14, 3, 9), message)); }

    QPlainTextEdit view;
    ScriptedDialogs dialogs;
    QTemporaryDir sandbox;
    const QDateTime now{QDate(2024, 1, 31), QTime(9, 5, 7)};
};

TEST(LogEntryFormat, StampBlankMessageNewline) {
    struct Case {
        QTime time;
        QString message;
        QString entry;
    };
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
    typing.movePosition(QTextCursor::End);
    typing.insertText(QStringLiteral("typed"));
    view.verticalScrollBar()->setValue(0);
    ASSERT_GT(view.verticalScrollBar()->maximum(), 0);

    append(QStringLiteral("last"));

    EXPECT_TRUE(log_content(&view).endsWith(QStringLiteral("line 199\ntyped[14:03:09] last\n")));
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
}

TEST_F(MessageLogTest, SavedFileHoldsTheLinesAndOneExtraLineEnding) {
    append(QStringLiteral("a"));
    append(QStringLiteral("📥 Получен ответ: 010402001978FA"));
    append(QStringLiteral("c\u00a0d"));  // a no-break space stays one
    const QString path = sandbox.filePath(QStringLiteral("new/sub/log.txt"));  // directories missing
    dialogs.answer_save(path);

    const auto line = save_log_to_file(&view, dialogs, nullptr, sandbox.path(), now);

    ASSERT_TRUE(line);
    EXPECT_EQ(*line, QStringLiteral("💾 Лог сохранен в файл: %1").arg(path));
    const QByteArray expected = "[14:03:09] a" + kEol + "[14:03:09] " +
                                QStringLiteral("📥 Получен ответ: 010402001978FA").toUtf8() + kEol +
                                "[14:03:09] c\xc2\xa0" "d" + kEol + kEol;
    EXPECT_EQ(read_bytes(path), expected);
}

TEST_F(MessageLogTest, DialogGetsEveryOption) {
    save_log_to_file(&view, dialogs, nullptr, QStringLiteral("/opt/ttr"), now);

    ASSERT_EQ(dialogs.calls.size(), 1u);
    const SaveFileOptions& o = dialogs.calls[0].save;
    EXPECT_EQ(o.title, QStringLiteral("Сохранить лог как..."));
    EXPECT_EQ(o.initial_dir, QStringLiteral("/opt/ttr/logs"));
    EXPECT_EQ(o.initial_file, QStringLiteral("device_log_20240131_090507.txt"));
    EXPECT_EQ(o.filters, QStringList({QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*.*)")}));
    EXPECT_EQ(o.default_suffix, QStringLiteral("txt"));
    EXPECT_TRUE(o.confirm_overwrite);
}

TEST_F(MessageLogTest, CancelWritesAndCreatesNothing) {
    append(QStringLiteral("a"));
    const QString program = sandbox.filePath(QStringLiteral("program"));

    EXPECT_FALSE(save_log_to_file(&view, dialogs, nullptr, program, now));  // no answer: cancel

    EXPECT_TRUE(QDir(sandbox.path()).isEmpty());
}

TEST_F(MessageLogTest, OverwritesAnExistingFile) {
    const QString path = sandbox.filePath(QStringLiteral("log.txt"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("a much longer earlier content\n");
    }
    append(QStringLiteral("a"));
    dialogs.answer_save(path);
    save_log_to_file(&view, dialogs, nullptr, sandbox.path(), now);
    EXPECT_EQ(read_bytes(path), "[14:03:09] a" + kEol + kEol);
}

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
        const auto line = save_log_to_file(&view, dialogs, nullptr, sandbox.path(), now);
        ASSERT_TRUE(line) << c.what;
        EXPECT_TRUE(line->startsWith(QStringLiteral("❌ Ошибка сохранения: "))) << line->toStdString();
        EXPECT_TRUE(line->contains(c.failure_text)) << line->toStdString();
        EXPECT_EQ(log_content(&view), before) << c.what;
    }
    EXPECT_FALSE(QFileInfo::exists(blocker + "/logs"));
}

}  // namespace
}  // namespace ttr
