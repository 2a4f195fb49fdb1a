// A folder the test process cannot write into, as an installed program's
// folder is for its user: read-only permissions, and for root, who ignores
// them, the file system's immutable flag. Restored when it goes.
#pragma once

#include <QFile>
#include <QString>

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace ttr::testing {

class UnwritableFolder {
public:
    explicit UnwritableFolder(const QString& path) : path_(path) {
#ifndef _WIN32
        if (geteuid() != 0) {
            made_ = QFile::setPermissions(path_, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                     QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
            return;
        }
        made_ = set_immutable(true);
#endif
    }
    ~UnwritableFolder() {
#ifndef _WIN32
        if (!made_) return;
        if (geteuid() != 0) {
            QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        } else {
            set_immutable(false);
        }
#endif
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    // False where neither way is open (a file system without the flag).
    bool made() const { return made_; }

private:
#ifndef _WIN32
    bool set_immutable(bool on) const {
        const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }
#endif

    QString path_;
    bool made_ = false;
};

}  // namespace ttr::testing
