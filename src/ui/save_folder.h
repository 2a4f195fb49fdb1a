// Where a save dialog opens. An installed program's folder (/usr/bin, Program
// Files) cannot be written by its user, and a dialog that starts there offers
// a place where Enter fails; so the program's "logs" folder is the start only
// where it can be written (the unpackaged run), else this tool's folder in the
// user's documents. Once a save went through, the dialog opens where it went
// for the rest of the run.
#pragma once

#include <QString>

namespace ttr {

class SaveFolder {
public:
    // The documents' subfolder of this tool.
    static constexpr const char* kDocumentsSubfolder = "ttr-control";

    // `documents`: the user's documents folder; empty: the platform's.
    explicit SaveFolder(QString program_dir, QString documents = {});

    // The folder to open the dialog in. Creates the documents' subfolder
    // when it is to be the start and is missing (a missing folder would
    // leave the start to the platform); the program's "logs" folder is
    // created only by a save into it.
    QString start() const;
    // A file was written at `file_path`: its folder is the next start.
    void saved(const QString& file_path);

private:
    QString program_dir_;
    QString documents_;
    QString last_;
};

}  // namespace ttr
