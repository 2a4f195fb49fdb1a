/*
 * Checks how resource files are found, copied to a temporary folder and loaded as the window icon
 * and the title picture. The fixture gives each test its own directory tree and working directory.
 * DataFiles works on two fixture members, temp_dir and out, so the tests read the chosen directory
 * and the printed lines from there. setup_resources fills temp_dir, get_resource_path looks in it
 * first, and the exit hook or cleanup_temp_dir removes a packaged copy. The Russian messages are
 * compared literally, so rewording one breaks these tests.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>
#include <filesystem>
#include <sstream>

#include "qt_test_app.h"
#include "ui/data_files.h"
#include "ui/fs_path.h"

namespace ttr {
namespace {

// The printed output as one entry per line. "a\nb\n" splits into "a", "b" and an empty tail, and
// only that tail is dropped, so a blank line printed at the end would still be counted. Empty
// output gives an empty list.
QStringList lines_of(const std::ostringstream& out) {
    QStringList lines = QString::fromStdString(out.str()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

// A sandbox with a program directory, a bundle directory and a working
// directory of its own.
class DataFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensure_qt_application();
        for (const char* dir : {"program", "bundle", "cwd", "temp"}) QDir(sandbox.path()).mkdir(dir);
        // The working directory belongs to the whole process, so it is kept here for TearDown to
        // put back before the sandbox is deleted.
        saved_cwd = QDir::currentPath();
        QDir::setCurrent(dir("cwd"));
    }
    void TearDown() override { QDir::setCurrent(saved_cwd); }

    QString dir(const char* name) const { return sandbox.filePath(QString::fromUtf8(name)); }
    // ASSERT_TRUE returns from this helper only. The test marks itself failed but goes on running
    // after the call.
    static void put_file(const QString& path, const QByteArray& bytes = "data") {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static void put_image(const QString& path, const char* format) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(path, format));
    }
    DataFiles files(ResourceMode mode) { return DataFiles(temp_dir, std::move(mode), dir("program"), out); }

    QTemporaryDir sandbox;
    QString saved_cwd;
    // Starts empty. setup_resources sets it through the DataFiles object, and tests that skip that
    // step assign it themselves.
    std::optional<QString> temp_dir;
    std::ostringstream out;
};

TEST_F(DataFilesTest, UnpackagedUsesTheProgramDirectory) {
    DataFiles f = files({false, std::nullopt});
    // Counts registered exit hooks. An unpackaged run must register none, because its resource
    // directory is the program's own.
    int hooks = 0;
    f.setup_resources([&](std::function<void()>) { ++hooks; });

    EXPECT_EQ(temp_dir, dir("program"));
    EXPECT_EQ(lines_of(out), QStringList{QStringLiteral("📁 Запущено как скрипт, папка: %1").arg(dir("program"))});
    EXPECT_EQ(hooks, 0);
    // Not even an explicit clean-up removes the program directory.
    f.cleanup_temp_dir();
    EXPECT_TRUE(QFileInfo::exists(dir("program")));
    EXPECT_EQ(lines_of(out).size(), 1);
}

TEST_F(DataFilesTest, PackagedCopiesTheBundleAndTheExitHookRemovesIt) {
    put_file(dir("bundle") + "/3.png", "three");
    put_file(dir("bundle") + "/4.png", "four");
    put_file(dir("bundle") + "/help.txt", "help");  // no 4.ico in this package
    // Set after the file is written, as a read-only file could not be opened for writing. The copy
    // has to keep these permissions, and the clean-up has to remove a read-only copy as well.
    QFile::setPermissions(dir("bundle") + "/help.txt", QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    // A date far in the past, so a copy that merely got the current time would fail the comparison
    // below.
    const QDateTime old_time(QDate(2020, 5, 17), QTime(10, 30, 0));
    {
        QFile f(dir("bundle") + "/3.png");
        // ReadWrite keeps the contents, while WriteOnly alone would truncate the file. The inner
        // block closes it before the copying starts.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old_time, QFileDevice::FileModificationTime));
    }
    DataFiles f = files({true, dir("bundle")});
    std::vector<std::function<void()>> hooks;
    f.setup_resources([&](std::function<void()> hook) { hooks.push_back(std::move(hook)); });

    ASSERT_TRUE(temp_dir);
    const QString temp = *temp_dir;
    EXPECT_TRUE(QFileInfo(temp).fileName().startsWith(QStringLiteral("device_manager_")));
    EXPECT_EQ(QFileInfo(temp).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_EQ(lines_of(out), (QStringList{
                                 QStringLiteral("🚀 Запущено как EXE файл"),
                                 QStringLiteral("📁 Временная папка создана: %1").arg(temp),
                                 QStringLiteral("📦 Базовый путь ресурсов: %1").arg(dir("bundle")),
                                 QStringLiteral("✅ Скопирован: 3.png"),
                                 QStringLiteral("✅ Скопирован: 4.png"),
                                 QStringLiteral("⚠️ Файл не найден: 4.ico"),
                                 QStringLiteral("✅ Скопирован: help.txt"),
                             }));
    // The copy keeps the modification time of its source.
    EXPECT_EQ(QFileInfo(temp + "/3.png").lastModified(), old_time);
    // The mask keeps the read, write and execute bits of all four groups in
    // QFileDevice::Permissions: owner, user, group and other.
    EXPECT_EQ(QFileInfo(temp + "/help.txt").permissions() & 0x7777,
              QFileInfo(dir("bundle") + "/help.txt").permissions() & 0x7777);
    // entryList sorts by name by default, so the order is fixed. The absent 4.ico leaves no empty
    // file behind.
    EXPECT_EQ(QDir(temp).entryList(QDir::Files), QStringList({"3.png", "4.png", "help.txt"}));
    ASSERT_EQ(hooks.size(), 1u);

    // Emptied so that the next check sees only what the hook prints.
    out.str({});
    hooks[0]();
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_EQ(lines_of(out), QStringList{QStringLiteral("🧹 Временная папка очищена: %1").arg(temp)});
    hooks[0]();  // gone already: nothing more
    EXPECT_EQ(lines_of(out).size(), 1);
}

// A user whose name is in Cyrillic: the temporary folder, the copies'
// lookups and the clean-up all go through that name.
TEST_F(DataFilesTest, PackagedUnderACyrillicTemporaryFolder) {
    const QString temp_root = dir("temp") + QStringLiteral("/Иван Петров/Temp");
    ASSERT_TRUE(QDir().mkpath(temp_root));
    const QByteArray saved_tmpdir = qgetenv("TMPDIR");
    // On Unix QDir::tempPath() reads TMPDIR when called, so the change takes effect without
    // restarting the process.
    qputenv("TMPDIR", temp_root.toUtf8());
    put_file(dir("bundle") + "/help.txt", "help");
    QFile::setPermissions(dir("bundle") + "/help.txt", QFileDevice::ReadOwner);
    DataFiles f = files({true, dir("bundle")});
    // No hook collector is passed, since this test calls cleanup_temp_dir itself.
    f.setup_resources({});
    // Put back before the first assertion that can end the test, so a failure there does not leave
    // later tests with a deleted folder.
    qputenv("TMPDIR", saved_tmpdir);

    ASSERT_TRUE(temp_dir);
    EXPECT_TRUE(temp_dir->startsWith(temp_root)) << temp_dir->toStdString();
    EXPECT_EQ(f.get_resource_path(QStringLiteral("help.txt")), *temp_dir + QStringLiteral("/help.txt"));
    // Looks up the same file through std::filesystem, which shows that fs_path carries the
    // Cyrillic name over correctly.
    EXPECT_TRUE(std::filesystem::exists(fs_path(*temp_dir + QStringLiteral("/help.txt"))));
    f.cleanup_temp_dir();
    EXPECT_FALSE(QFileInfo::exists(*temp_dir));
    // The parent folder must be empty too, so nothing was left beside the removed directory.
    EXPECT_EQ(QDir(temp_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    for (const QString& line : lines_of(out)) EXPECT_FALSE(line.contains(QStringLiteral("Ошибка"))) << line.toStdString();
}

// With no bundle directory the working directory becomes the base path, and the files found there
// are copied.
TEST_F(DataFilesTest, PackagedWithoutBundleCopiesFromTheWorkingDirectory) {
    put_file(dir("cwd") + "/help.txt");
    DataFiles f = files({true, std::nullopt});
    f.setup_resources({});
    const QStringList lines = lines_of(out);
    // Guards the access to lines[2] below, which would be out of range if fewer lines were
    // printed.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[2], QStringLiteral("📦 Базовый путь ресурсов: %1").arg(QDir::currentPath()));
    EXPECT_TRUE(lines.contains(QStringLiteral("✅ Скопирован: help.txt")));
    f.cleanup_temp_dir();
}

TEST_F(DataFilesTest, LookupOrder) {
    struct Case {
        const char* what;
        bool packaged;
        QStringList present;  // of "temp", "cwd", "program"
        QString expected;     // "temp", "cwd" (bare name), "program" or "bare"
    };
    const Case cases[] = {
        {"temp first", true, {"temp", "cwd", "program"}, "temp"},
        {"then the working directory", true, {"cwd", "program"}, "cwd"},
        {"then the program directory when packaged", true, {"program"}, "program"},
        {"not the program directory when unpackaged", false, {"program"}, "bare"},
        {"nowhere", true, {}, "bare"},
    };
    for (const auto& c : cases) {
        // A fresh tree for each case, so files from one case cannot satisfy the lookup of the
        // next.
        QTemporaryDir case_dir;
        for (const char* d : {"temp", "cwd", "program"}) QDir(case_dir.path()).mkdir(d);
        for (const QString& where : c.present) put_file(case_dir.filePath(where + "/help.txt"));
        QDir::setCurrent(case_dir.filePath("cwd"));
        std::optional<QString> temp = case_dir.filePath("temp");
        DataFiles f(temp, {c.packaged, std::nullopt}, case_dir.filePath("program"), out);

        // A hit in the working directory and a miss everywhere both return the bare name. The
        // "cwd" case still proves the order, because the program directory holds the file too and
        // would have given a full path.
        const QString expected = c.expected == "bare" || c.expected == "cwd"
                                     ? QStringLiteral("help.txt")
                                     : case_dir.filePath(c.expected + "/help.txt");
        EXPECT_EQ(f.get_resource_path(QStringLiteral("help.txt")), expected) << c.what;
    }
    // Lookups print nothing, not even when the file is nowhere.
    EXPECT_TRUE(out.str().empty());
}

// The mode counts as packaged while the resource files are missing beside the program, and the
// bundle directory is reported only if it exists. A single 4.ico there is enough to switch to
// unpackaged.
TEST_F(DataFilesTest, ModeFollowsTheFilesBesideTheProgram) {
    ResourceMode bare = detect_resource_mode(dir("program"), dir("bundle"));
    EXPECT_TRUE(bare.packaged);
    EXPECT_EQ(bare.bundle_dir, dir("bundle"));
    EXPECT_EQ(detect_resource_mode(dir("program"), dir("no-such-bundle")).bundle_dir, std::nullopt);

    put_file(dir("program") + "/4.ico");
    EXPECT_FALSE(detect_resource_mode(dir("program"), dir("bundle")).packaged);
}

TEST_F(DataFilesTest, WindowIconTakesIcoThenPngThenReportsFailure) {
    struct Case {
        const char* what;
        std::function<void(const QString& temp)> files;
        QString line;  // %1: the temp directory
        bool has_icon;
    };
    const Case cases[] = {
        {"ico first",
         [](const QString& t) {
             put_image(t + "/4.ico", "ico");
             put_image(t + "/4.png", "png");
         },
         "✅ Иконка окна загружена из: %1/4.ico", true},
        {"png when no ico", [](const QString& t) { put_image(t + "/4.png", "png"); },
         "✅ Иконка окна (PNG) загружена из: %1/4.png", true},
        {"png when the ico is broken",
         [](const QString& t) {
             // The file exists but cannot be decoded, so finding the ico is not enough: the
             // fallback to png also has to follow a failed load.
             put_file(t + "/4.ico", "not an icon");
             put_image(t + "/4.png", "png");
         },
         "✅ Иконка окна (PNG) загружена из: %1/4.png", true},
        {"nothing", [](const QString&) {}, "❌ Не удалось загрузить иконку окна: ", false},
    };
    for (const auto& c : cases) {
        QTemporaryDir temp;
        c.files(temp.path());
        temp_dir = temp.path();
        out.str({});
        // A window without an icon of its own reports the application's icon. Clearing that keeps
        // an earlier case from making the "nothing" case appear to have one.
        QApplication::setWindowIcon(QIcon());
        QWidget window;
        set_main_window_icon(&window, files({false, std::nullopt}));
        const QStringList lines = lines_of(out);
        ASSERT_EQ(lines.size(), 1) << c.what;
        // The failure line has no %1, and calling arg() on such a string would only make Qt print
        // a warning.
        const QString expected = c.line.contains(QLatin1String("%1")) ? c.line.arg(temp.path()) : c.line;
        // Compared by prefix because the failure line goes on with a reason after the colon.
        EXPECT_TRUE(lines[0].startsWith(expected)) << lines[0].toStdString();
        EXPECT_EQ(!window.windowIcon().isNull(), c.has_icon) << c.what;
    }
    QApplication::setWindowIcon(QIcon());
}

TEST_F(DataFilesTest, TitleImageOrItsFailureLine) {
    temp_dir = dir("temp");
    QWidget parent;
    QImage title;
    // On failure there is no label and title stays null. The picture comes back through title, the
    // label through the return value.
    EXPECT_EQ(make_title_image(&parent, files({false, std::nullopt}), title), nullptr);
    EXPECT_TRUE(title.isNull());
    // value(0) gives an empty string for an empty list, so missing output fails the check instead
    // of indexing out of range.
    EXPECT_TRUE(lines_of(out).value(0).startsWith(QStringLiteral("❌ Не удалось загрузить иконку заголовка: ")));

    out.str({});
    put_image(dir("temp") + "/3.png", "png");
    QLabel* label = make_title_image(&parent, files({false, std::nullopt}), title);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(title.size(), QSize(16, 16));
    // The label takes the picture's size, 16 by 16 here.
    EXPECT_EQ(label->size(), QSize(16, 16));
    EXPECT_EQ(lines_of(out), QStringList{QStringLiteral("✅ Иконка заголовка загружена из: %1/3.png").arg(dir("temp"))});
}

}  // namespace
}  // namespace ttr
