// The program as a process: its command line, its endings and its output.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/program.h"
#include "child_process.h"
#include "qt_test_app.h"

namespace ttr {
namespace {

// Runs the built programs as child processes and judges them from outside: by exit status, the two
// output streams and what is left on disk. run() starts a program with its arguments and
// environment, and finish() waits for its end and gathers a Result for the test to check. Most
// tests go through run(); the last one holds the ChildProcess itself, because it has to read
// output and send a signal while the program is still running. Two executables are used, the real
// program and a probe that exercises its endings.
constexpr int kLimitMs = 20000;  // guards against a hang; endings take far less

// The defaults describe a process that did not start or end: finished is false and code is -1, a
// value that neither success nor the usage status can match. Tests assert finished first, as the
// other fields mean little without it.
struct Result {
    bool finished = false;
    bool normal_exit = false;  // not killed by a signal
    int code = -1;
    QString out, err;
};

using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
// Qt's offscreen platform needs no display server, so the tests that build the window also run on
// a machine without a screen.
const Env kOffscreen{{"QT_QPA_PLATFORM", "offscreen"}};

Result finish(testing::ChildProcess& process) {
    Result r;
    // The wait comes before everything else: exit kind, code and complete output are settled only
    // once the process has ended. If the limit passes first, finished stays false and the rest
    // describes a process still running.
    r.finished = process.wait(std::chrono::milliseconds(kLimitMs));
    r.normal_exit = process.exited_normally();
    r.code = process.exit_code();
    r.out = QString::fromStdString(process.out());
    r.err = QString::fromStdString(process.err());
    return r;
}

Result run(const QString& program, const QStringList& args, const Env& env = kOffscreen) {
    std::vector<std::string> argv;
    for (const QString& a : args) argv.push_back(a.toStdString());
    testing::ChildProcess process(program.toStdString(), {argv, env, {}});
    // A program that could not be started returns the default Result, so the caller's check of
    // finished fails instead of a wait on nothing.
    if (!process.started()) return {};
    return finish(process);
}

QStringList lines(const QString& text) {
    // Text ending in a line feed splits into one empty piece too many: "a\nb\n" gives "a", "b" and
    // "". Just that last piece is dropped, so blank lines inside the output still count, and empty
    // text gives an empty list.
    QStringList out = text.split(QLatin1Char('\n'));
    if (!out.isEmpty() && out.back().isEmpty()) out.removeLast();
    return out;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensure_qt_application(); }
};

TEST_F(ProgramTest, UnknownArgumentsGetUsageAndStatus2) {
    // Each case is a different way to be wrong: an unknown option, an option without its value, a
    // short form, a surplus argument after a valid option, and a value given to an option that
    // takes none.
    const QStringList cases[] = {{"--bogus"}, {"--port"}, {"-h"}, {"--port", "/dev/null", "extra"}, {"--version=1"}};
    for (const auto& args : cases) {
        const Result r = run(QStringLiteral(TTR_CONTROL_EXE), args);
        ASSERT_TRUE(r.finished) << args.join(' ').toStdString();
        EXPECT_TRUE(r.normal_exit);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
        // This piece of the usage text shows that the usage went to the error stream; standard
        // output must stay empty, so a script reading it gets nothing by mistake.
        EXPECT_TRUE(r.err.contains(QStringLiteral("--port PATH"))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}

// Both texts come without a display and before any data file is touched:
// help2man reads them on a build machine.
TEST_F(ProgramTest, HelpAndVersionNeedNoDisplayAndTouchNoDataFiles) {
    // With the xcb platform and no display, creating the Qt application would end the program with
    // an error. Status 0 below therefore shows that both options are answered before that point.
    const Env env{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    const QString version = QStringLiteral("ttr-control " TTR_VERSION "\n");
    const QString help = QString::fromUtf8(usage_text());
    const std::pair<QStringList, QString> cases[] = {
        {{"--version"}, version},
        {{"--help"}, help},
        {{"--port", "/dev/null", "--version", "--bogus"}, version},  // nothing after it is read
        {{"--help", "--version"}, help},  // the first of the two wins
    };
    for (const auto& [args, expected] : cases) {
        const Result r = run(QStringLiteral(TTR_CONTROL_EXE), args, env);
        ASSERT_TRUE(r.finished) << args.join(' ').toStdString();
        EXPECT_TRUE(r.normal_exit);
        EXPECT_EQ(r.code, 0) << args.join(' ').toStdString();
        // Compared whole, not by a part: a single extra line, such as a report about the data
        // folder, would fail here.
        EXPECT_EQ(r.out, expected) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
    // The two leading spaces matter: help2man recognises an option by its indented line.
    EXPECT_TRUE(help.contains(QStringLiteral("  --port PATH ")));
    // Three groups of digits and nothing more: "1.2.3" passes, "1.2" and "1.2.3-rc1" do not.
    EXPECT_TRUE(QStringLiteral(TTR_VERSION).contains(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"))));
}

TEST_F(ProgramTest, NoDisplayEndsAtOnceWithTheReason) {
    const Env env{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    const Result r = run(QStringLiteral(TTR_CONTROL_EXE), {}, env);
    ASSERT_TRUE(r.finished);
    EXPECT_TRUE(r.normal_exit);  // no abort, no core dump
    // Just a failure status is required here, not a particular number.
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("❌ Не удалось создать главное окно: "))) << r.err.toStdString();
    // The data files were prepared before the window failed.
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("📁 Запущено как скрипт, папка: "))) << r.out.toStdString();
}

TEST_F(ProgramTest, ClosingWhileWorkersSleepAndHoldTheLinkEndsWithZero) {
    for (const QStringList& args : {QStringList{}, QStringList{"--packaged"}}) {
        const Result r = run(QStringLiteral(TTR_ENDING_PROBE_EXE), args);
        ASSERT_TRUE(r.finished) << "still running: closing waited for a worker";
        EXPECT_TRUE(r.normal_exit) << r.err.toStdString();
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        // Without this line a zero status would prove little: the program might have ended before
        // there was a worker to wait for.
        EXPECT_TRUE(r.out.contains(QStringLiteral("probe: workers started"))) << r.out.toStdString();
        if (args.isEmpty()) continue;
        // Packaged: the exit hook removed the temporary directory last.
        const QStringList printed = lines(r.out);
        ASSERT_FALSE(printed.isEmpty());
        EXPECT_TRUE(printed.back().startsWith(QStringLiteral("🧹 Временная папка очищена: "))) << r.out.toStdString();
        // Takes everything after the first ": ", so a path that itself contains ": " stays whole.
        const QString temp = printed.back().section(QStringLiteral(": "), 1);
        EXPECT_FALSE(QFileInfo::exists(temp)) << temp.toStdString();
    }
}

TEST_F(ProgramTest, ExitFromInsideTheEventLoopStillRemovesTheTemporaryFolder) {
    // Here the process ends from within the running event loop instead of by closing the window,
    // so the cleanup must not depend on the normal return from that loop.
    const Result r = run(QStringLiteral(TTR_ENDING_PROBE_EXE), {QStringLiteral("--packaged"), QStringLiteral("--exit")});
    ASSERT_TRUE(r.finished);
    EXPECT_TRUE(r.normal_exit) << r.err.toStdString();
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList printed = lines(r.out);
    const QString made = QStringLiteral("📁 Временная папка создана: ");
    const auto created = std::find_if(printed.begin(), printed.end(), [&](const QString& l) { return l.startsWith(made); });
    ASSERT_NE(created, printed.end()) << r.out.toStdString();
    // The path comes from the line that reports the creation, so the removal line below is
    // compared with an independent source.
    const QString temp = created->mid(made.size());
    EXPECT_FALSE(QFileInfo::exists(temp)) << temp.toStdString();
    // filter() returns every line with that sign. Equality with a list of one therefore checks the
    // path and also that no second removal was reported.
    EXPECT_EQ(printed.filter(QStringLiteral("🧹")), QStringList{QStringLiteral("🧹 Временная папка очищена: %1").arg(temp)})
        << "removed exactly once";
}

TEST_F(ProgramTest, InstalledCopyRunsPackagedAndCleansUpOnTerminate) {
    // An executable without data files beside it is an installed one.
    QTemporaryDir install;
    const QString exe = install.filePath(QStringLiteral("ttr-control"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TTR_CONTROL_EXE), exe));
    testing::ChildProcess process(exe.toStdString(), {{"--port", "/dev/null"}, kOffscreen, install.path().toStdString()});
    ASSERT_TRUE(process.started());
    // Construction is over once the title image is reported.
    ASSERT_TRUE(process.read_until(
        [](const std::string& out) { return out.find("Иконка заголовка") != std::string::npos; },
        std::chrono::milliseconds(kLimitMs)))
        << process.out();
    // Sent after the title image is reported: an earlier signal could cut short the ten lines
    // compared below.
    process.signal(SIGTERM);  // closes the window as the operator would
    const Result r = finish(process);

    ASSERT_TRUE(r.finished);
    EXPECT_TRUE(r.normal_exit);
    EXPECT_EQ(r.code, 0);
    const QStringList out = lines(r.out);
    // Asserted before out[1] is read, which needs at least two lines; a surplus or lost line also
    // stops the test here with the whole output shown.
    ASSERT_EQ(out.size(), 10) << r.out.toStdString();
    // The folder's name is not known beforehand, so it is read from the second line. For that line
    // the comparison then tests little beyond the wording; the icon, title and cleanup lines must
    // repeat the same path.
    const QString temp = out[1].section(QStringLiteral(": "), 1);
    EXPECT_EQ(out, (QStringList{
                       QStringLiteral("🚀 Запущено как EXE файл"),
                       QStringLiteral("📁 Временная папка создана: %1").arg(temp),
                       QStringLiteral("📦 Базовый путь ресурсов: :/ttr"),
                       QStringLiteral("✅ Скопирован: 3.png"),
                       QStringLiteral("✅ Скопирован: 4.png"),
                       QStringLiteral("✅ Скопирован: 4.ico"),
                       QStringLiteral("✅ Скопирован: help.txt"),
                       QStringLiteral("✅ Иконка окна загружена из: %1/4.ico").arg(temp),
                       QStringLiteral("✅ Иконка заголовка загружена из: %1/3.png").arg(temp),
                       QStringLiteral("🧹 Временная папка очищена: %1").arg(temp),
                   }));
    // The report of the removal is not enough: the folder must really be gone.
    EXPECT_FALSE(QFileInfo::exists(temp));
}

}  // namespace
}  // namespace ttr
