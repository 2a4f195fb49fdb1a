// Qt's own dialog texts in Russian.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include "qt_test_app.h"
#include "ui/dialogs.h"

namespace ttr {
namespace {

// Collects label and button texts at any depth below the dialog. The '&' that marks a keyboard
// shortcut is removed, so "&Save" compares equal to "Save".
QStringList texts_of(const QWidget& dialog) {
    QStringList out;
    for (const auto* label : dialog.findChildren<QLabel*>()) out << label->text().remove(QLatin1Char('&'));
    for (const auto* button : dialog.findChildren<QPushButton*>()) out << button->text().remove(QLatin1Char('&'));
    return out;
}

TEST(RussianQtTexts, TheSaveDialogSpeaksRussianAndAMissingFileLeavesEnglish) {
    testing::ensure_qt_application();
    const QString save = QStringLiteral("Save");
    QTemporaryDir empty;
    // An empty directory has no translation file, so the call must report failure. This comes
    // before the successful load, while the texts are still English.
    EXPECT_FALSE(use_russian_qt_texts(empty.path()));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Save"), save) << "nothing half-loaded";

    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // A missing translation package is a matter of the machine, so the test is skipped rather than
    // failed.
    if (!QFile::exists(dir + QStringLiteral("/qtbase_ru.qm"))) {
        GTEST_SKIP() << "qtbase_ru.qm is not installed (Debian package qt6-translations-l10n)";
    }
    ASSERT_TRUE(use_russian_qt_texts());
    EXPECT_TRUE(use_russian_qt_texts()) << "a second call keeps the first";

    QFileDialog dialog;
    // A native dialog would not expose its texts as Qt child widgets, and texts_of could not find
    // them.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QStringList shown = texts_of(dialog);
    for (const char* russian : {"Сохранить", "Отмена", "Имя файла:"}) {
        EXPECT_TRUE(shown.contains(QString::fromUtf8(russian))) << russian << " in " << shown.join('|').toStdString();
    }
    // contains() compares whole entries, so an English word inside a longer text would not count.
    for (const char* english : {"Save", "Cancel", "File name:", "Look in:"}) {
        EXPECT_FALSE(shown.contains(QString::fromUtf8(english))) << english;
    }
}

}  // namespace
}  // namespace ttr
