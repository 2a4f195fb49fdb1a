/*
 * Checks which folder SaveFolder::start proposes for the save dialog: the program's logs folder
 * while that can be used, otherwise a subfolder of the documents. Once saved() has been told of a
 * file, the folder of that file takes over. Each test works on two temporary folders of its own,
 * one for the program and one for the documents.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "ui/save_folder.h"
#include "unwritable_folder.h"

namespace ttr {
namespace {

class SaveFolderTest : public ::testing::Test {
protected:
    QString own_documents() const {
        return documents.path() + QLatin1Char('/') + QLatin1String(SaveFolder::kDocumentsSubfolder);
    }

    QTemporaryDir program;
    QTemporaryDir documents;
};

// Asking for the start folder must leave no trace: the logs folder is named but not made, and the
// documents stay untouched.
TEST_F(SaveFolderTest, AWritableProgramFolderGivesItsLogsFolderUncreated) {
    const SaveFolder folder(program.path(), documents.path());
    EXPECT_EQ(folder.start(), program.path() + QStringLiteral("/logs"));
    EXPECT_FALSE(QFileInfo::exists(program.path() + QStringLiteral("/logs")));
    EXPECT_TRUE(QDir(documents.path()).isEmpty());
}

TEST_F(SaveFolderTest, AnUnwritableProgramFolderGivesTheToolsFolderInTheDocuments) {
    const testing::UnwritableFolder locked(program.path());
    // Root may write in spite of the folder's permissions, so the condition cannot be set up
    // everywhere; the test is then skipped, not failed.
    if (!locked.made()) GTEST_SKIP() << "this file system cannot make a folder unwritable for root";
    const SaveFolder folder(program.path(), documents.path());
    EXPECT_EQ(folder.start(), own_documents());
    EXPECT_TRUE(QFileInfo(own_documents()).isDir());  // made, so the dialog opens there
}

TEST_F(SaveFolderTest, ALogsFolderThatCannotBeOneGivesTheDocuments) {
    // A regular file takes the name logs, so no folder of that name can be made although the
    // program folder is writable.
    QFile file(program.path() + QStringLiteral("/logs"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(SaveFolder(program.path(), documents.path()).start(), own_documents());
}

TEST_F(SaveFolderTest, AnUnwritableLogsFolderGivesTheDocuments) {
    ASSERT_TRUE(QDir(program.path()).mkdir(QStringLiteral("logs")));
    // Only the logs folder is locked here. The program folder stays writable, so checking that one
    // alone would give the wrong answer.
    const testing::UnwritableFolder locked(program.path() + QStringLiteral("/logs"));
    if (!locked.made()) GTEST_SKIP() << "this file system cannot make a folder unwritable for root";
    EXPECT_EQ(SaveFolder(program.path(), documents.path()).start(), own_documents());
}

TEST_F(SaveFolderTest, RemembersTheFolderOfTheLastSave) {
    SaveFolder folder(program.path(), documents.path());
    // The folder a is not created in this test; start returns the path of the last save as it was
    // given. The second call then replaces the first.
    folder.saved(documents.path() + QStringLiteral("/a/log.txt"));
    EXPECT_EQ(folder.start(), documents.path() + QStringLiteral("/a"));
    folder.saved(program.path() + QStringLiteral("/b.txt"));
    EXPECT_EQ(folder.start(), program.path());
}

}  // namespace
}  // namespace ttr
