#include "ui/save_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ttr {

namespace {

// A folder that is there and writable, or, when it is missing, one that
// saving could create: its nearest existing parent is a writable folder.
bool can_write_into(const QString& folder) {
    QFileInfo info(folder);
    while (!info.exists()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath()) return false;
        info = QFileInfo(parent);
    }
    return info.isDir() && info.isWritable();
}

}  // namespace

SaveFolder::SaveFolder(QString program_dir, QString documents)
    : program_dir_(std::move(program_dir)), documents_(std::move(documents)) {}

QString SaveFolder::start() const {
    if (!last_.isEmpty()) return last_;
    const QString logs = program_dir_ + QStringLiteral("/logs");
    if (can_write_into(logs)) return logs;
    const QString documents = documents_.isEmpty()
                                  ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                  : documents_;
    if (documents.isEmpty()) return QDir::homePath();
    const QString own = documents + QLatin1Char('/') + QLatin1String(kDocumentsSubfolder);
    if (QDir().mkpath(own)) return own;
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void SaveFolder::saved(const QString& file_path) { last_ = QFileInfo(file_path).absolutePath(); }

}  // namespace ttr
