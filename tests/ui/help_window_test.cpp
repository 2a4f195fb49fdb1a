/*
 * Checks the decoding of the help text and the window that shows it. The fixture writes help.txt
 * into a temporary directory, show_help finds it through DataFiles, and ScriptedDialogs records
 * the error boxes instead of showing them. A missing or undecodable file gives one error box and a
 * null result, while a good file gives a new window on each call.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <sstream>

#include "qt_test_app.h"
#include "ui/data_files.h"
#include "ui/dialogs.h"
#include "ui/help_window.h"

namespace ttr {
namespace {

class HelpWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensure_qt_application();
        saved_cwd = QDir::currentPath();
        QDir::setCurrent(sandbox.path());  // no help.txt in the working directory
        temp_dir = temp.path();
    }
    void TearDown() override { QDir::setCurrent(saved_cwd); }

    void write_help(const QByteArray& bytes) {
        QFile f(temp.filePath("help.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QWidget* open() { return show_help(&owner, files, dialogs); }

    QTemporaryDir sandbox, temp;
    QString saved_cwd;
    std::optional<QString> temp_dir;
    std::ostringstream out;
    // Built before SetUp assigns temp_dir, so it has to see the later value of that member. It
    // also uses out, so both must stay declared above it.
    DataFiles files{temp_dir, {false, std::nullopt}, QStringLiteral("/nonexistent"), out};
    ScriptedDialogs dialogs;
    // Declared last and therefore destroyed first, taking any help windows still open with it
    // while the other members are alive.
    QWidget owner;
};

TEST(DecodeHelpText, LineEndingsBecomeOneBreakEach) {
    // "\r\n" counts as one break and a lone '\r' as another, so the two pairs at the end give two
    // breaks, not four.
    EXPECT_EQ(decode_help_text("a\r\nb\rc\nd\r\n\r\n"), QStringLiteral("a\nb\nc\nd\n\n"));
    EXPECT_EQ(decode_help_text("Справка ✅"), QStringLiteral("Справка ✅"));
}

TEST(DecodeHelpText, InvalidUtf8NamesTheFirstBadByte) {
    try {
        // The offset counts bytes from zero: 'a' is 0, 'b' is 1, the valid two-byte letter takes 2
        // and 3, and 0xFF is at 4.
        decode_help_text("ab\xd0\x9f\xff rest");
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid UTF-8 at byte 4 (0xFF)");
    }
}

TEST_F(HelpWindowTest, MissingFileShowsTheNotFoundBox) {
    EXPECT_EQ(open(), nullptr);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, ScriptedDialogs::Kind::Error);
    EXPECT_EQ(dialogs.calls[0].title, QStringLiteral("Ошибка"));
    // The path is the bare name because the lookup found the file nowhere.
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("Файл справки не найден:\nhelp.txt"));
}

TEST_F(HelpWindowTest, InvalidTextShowsTheOpenFailureBoxAndNoWindow) {
    write_help("\xff\xfe broken");
    EXPECT_EQ(open(), nullptr);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].title, QStringLiteral("Ошибка"));
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("Не удалось открыть справку:\ninvalid UTF-8 at byte 0 (0xFF)"));
    // Decoding must fail before a window is left under the owner, otherwise an empty one would
    // stay behind the error box.
    EXPECT_TRUE(owner.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
}

TEST_F(HelpWindowTest, EachPressOpensOneMoreNonModalWindow) {
    write_help("Первая строка\r\nвторая\rтретья\n");
    // QPointer turns null when its widget is deleted, which lets the end of the test see which
    // window is gone.
    QPointer<QWidget> first = open();
    QPointer<QWidget> second = open();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(dialogs.calls.empty());

    for (QWidget* w : {first.data(), second.data()}) {
        EXPECT_TRUE(w->isWindow());
        EXPECT_TRUE(w->isVisible());
        // The windows are children of the owner and yet separate top-level windows.
        EXPECT_EQ(w->parentWidget(), &owner);
        EXPECT_EQ(w->windowModality(), Qt::NonModal);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Справка"));
        EXPECT_EQ(w->size(), QSize(600, 400));
        auto* heading = w->findChild<QLabel*>();
        ASSERT_TRUE(heading);
        EXPECT_EQ(heading->text(), QStringLiteral("О программе"));
        auto* text = w->findChild<QPlainTextEdit*>(QStringLiteral("help_text"));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->toPlainText(), QStringLiteral("Первая строка\nвторая\nтретья\n"));
        EXPECT_TRUE(text->isReadOnly());
    }

    auto* close = first->findChild<QPushButton*>(QStringLiteral("help_close_btn"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->text(), QStringLiteral("Закрыть"));
    close->click();
    // Deletion after the click is deferred to the event loop, which does not run here, so it has
    // to be flushed before the check.
    testing::flush_deferred_deletes();
    EXPECT_TRUE(first.isNull());
    // Closing one window leaves the other open.
    EXPECT_FALSE(second.isNull());
}

}  // namespace
}  // namespace ttr
