/*
 * Decides where the data files come from, puts them in place and turns the images into icons and
 * labels. detect_resource_mode picks the mode, and a DataFiles object built with it runs
 * setup_resources, which fills the caller's temp_dir and, when packaged, copies the files there.
 * After that get_resource_path turns a bare name into a path, and the image functions work from
 * that path. Failures inside setup, extraction, cleanup and lookup end as a line on the progress
 * stream, while load_icon and load_image throw and leave the fallback to their callers.
 */
#include "ui/data_files.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "ui/fs_path.h"

namespace ttr {
namespace {

// An absolute `name` comes back unchanged, since QDir::filePath puts the directory only before
// relative names.
QString join(const QString& dir, const QString& name) { return QDir(dir).filePath(name); }

// Maps flag by flag, because Qt and the standard library give the same permission different bit
// values. Qt's separate User flags are not in the table and are dropped: ReadOwner, ReadUser,
// ReadGroup and ReadOther together become 0444.
std::filesystem::perms to_fs_perms(QFileDevice::Permissions p) {
    using P = std::filesystem::perms;
    P out = P::none;
    const std::pair<QFileDevice::Permission, P> bits[] = {
        {QFileDevice::ReadOwner, P::owner_read},   {QFileDevice::WriteOwner, P::owner_write},
        {QFileDevice::ExeOwner, P::owner_exec},    {QFileDevice::ReadGroup, P::group_read},
        {QFileDevice::WriteGroup, P::group_write}, {QFileDevice::ExeGroup, P::group_exec},
        {QFileDevice::ReadOther, P::others_read},  {QFileDevice::WriteOther, P::others_write},
        {QFileDevice::ExeOther, P::others_exec},
    };
    for (const auto& [qt, fs] : bits) {
        if (p.testFlag(qt)) out |= fs;
    }
    return out;
}

// Copies with contents, permission bits and access and modification times.
// The source may be an embedded file (":/ttr/..."), so Qt reads it.
void copy_with_metadata(const QString& from, const QString& to) {
    // QFile::copy refuses to overwrite, so an older copy has to go first.
    QFile::remove(to);
    QFile source(from);
    if (!source.copy(to)) {
        throw std::runtime_error(source.errorString().toStdString() + ": " + from.toStdString());
    }
    const QFileInfo info(from);
    const auto target = fs_path(to);
    // Both permission calls write to this one code, so only the outcome of the last one decides
    // whether the function throws.
    std::error_code ec;
    // Writable for a moment: setting the times needs the file open.
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    QFile file(to);
    const QDateTime modified = info.lastModified();
    if (modified.isValid() && file.open(QIODevice::ReadWrite)) {
        // A source that reports no access time gets its modification time for both.
        const QDateTime accessed = info.lastRead().isValid() ? info.lastRead() : modified;
        file.setFileTime(modified, QFileDevice::FileModificationTime);
        file.setFileTime(accessed, QFileDevice::FileAccessTime);
        file.close();
    }
    // Comes after the file is closed: a read-only source's bits, set any earlier, would make the
    // open above fail.
    std::filesystem::permissions(target, to_fs_perms(info.permissions()), ec);
    if (ec) throw std::runtime_error(ec.message() + ": " + to.toStdString());
}

}  // namespace

const QStringList& data_file_names() {
    static const QStringList names = {QStringLiteral("3.png"), QStringLiteral("4.png"),
                                      QStringLiteral("4.ico"), QStringLiteral("help.txt")};
    return names;
}

// Without an application object the path comes from Linux's /proc link; where that cannot be read,
// the working directory stands in.
QString program_dir() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return qt_path(exe.parent_path());
    return QDir::currentPath();
}

// One file is enough: with only help.txt beside the executable the program counts as unpackaged,
// and nothing is copied.
ResourceMode detect_resource_mode(const QString& program_dir, const QString& embedded_dir) {
    for (const QString& name : data_file_names()) {
        if (QFileInfo::exists(join(program_dir, name))) return {false, std::nullopt};
    }
    ResourceMode mode{true, std::nullopt};
    // Qt's file classes understand resource paths, so isDir also works for the embedded directory.
    // If it is absent, bundle_dir stays empty and extract_resources reads from the working
    // directory.
    if (QFileInfo(embedded_dir).isDir()) mode.bundle_dir = embedded_dir;
    return mode;
}

void say(std::ostream& out, const QString& line) { out << line.toStdString() << std::endl; }

// `temp_dir` and `out` are kept as references: the caller owns both, sees temp_dir change during
// setup, and must keep them alive as long as this object.
DataFiles::DataFiles(std::optional<QString>& temp_dir, ResourceMode mode, QString program_dir,
                     std::ostream& out)
    : temp_dir_(temp_dir), mode_(std::move(mode)), program_dir_(std::move(program_dir)), out_(out) {}

void DataFiles::setup_resources(const AtExit& at_exit) {
    try {
        if (mode_.packaged) {
            say(out_, QStringLiteral("🚀 Запущено как EXE файл"));
            QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("device_manager_XXXXXX")));
            if (!dir.isValid()) throw std::runtime_error(dir.errorString().toStdString());
            // The QTemporaryDir is a local object and would otherwise delete the directory at the
            // end of this block, before anyone had used the copies.
            dir.setAutoRemove(false);
            temp_dir_ = dir.path();
            say(out_, QStringLiteral("📁 Временная папка создана: %1").arg(*temp_dir_));
            // Registered before the copying, so that a partly filled directory is removed too. The
            // hook holds `this`, so the object must still exist when it runs. With an empty
            // at_exit nothing is registered, and the caller has to call cleanup_temp_dir.
            if (at_exit) at_exit([this] { cleanup_temp_dir(); });
            extract_resources();
        } else {
            // Made absolute so that later lookups do not depend on the working directory.
            temp_dir_ = QFileInfo(program_dir_).absoluteFilePath();
            say(out_, QStringLiteral("📁 Запущено как скрипт, папка: %1").arg(*temp_dir_));
        }
    } catch (const std::exception& e) {
        say(out_, QStringLiteral("❌ Ошибка настройки ресурсов: %1").arg(QString::fromUtf8(e.what())));
    }
}

// A missing file costs only a warning and the loop goes on, but a failed copy throws and ends it:
// if 4.png cannot be copied, 3.png is already in place while 4.ico and help.txt are not tried.
void DataFiles::extract_resources() {
    try {
        const QString base_path = mode_.bundle_dir ? *mode_.bundle_dir : QDir::currentPath();
        say(out_, QStringLiteral("📦 Базовый путь ресурсов: %1").arg(base_path));
        if (!temp_dir_) throw std::runtime_error("no temporary directory");
        for (const QString& name : data_file_names()) {
            const QString source = join(base_path, name);
            if (QFileInfo::exists(source)) {
                copy_with_metadata(source, join(*temp_dir_, name));
                say(out_, QStringLiteral("✅ Скопирован: %1").arg(name));
            } else {
                say(out_, QStringLiteral("⚠️ Файл не найден: %1").arg(name));
            }
        }
    } catch (const std::exception& e) {
        say(out_, QStringLiteral("❌ Ошибка извлечения ресурсов: %1").arg(QString::fromUtf8(e.what())));
    }
}

void DataFiles::cleanup_temp_dir() {
    try {
        // Unpackaged, temp_dir is the program directory: never removed.
        if (!mode_.packaged || !temp_dir_) return;
        const auto dir = fs_path(*temp_dir_);
        // A second call ends here quietly: temp_dir_ keeps its value after the removal, but the
        // directory is gone.
        if (!std::filesystem::exists(dir)) return;
        std::error_code ec;
        // The copies keep the data files' read-only bit, and Windows deletes
        // no read-only file: writable first.
        for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            // A separate code, so that one entry whose permissions cannot be changed does not stop
            // the walk.
            std::error_code ignored;
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, ignored);
        }
        // Overwrites any error left by the walk, so only the removal itself decides between the
        // success line and the warning.
        std::filesystem::remove_all(dir, ec);
        if (ec) throw std::runtime_error(ec.message() + ": " + path_utf8(dir));
        say(out_, QStringLiteral("🧹 Временная папка очищена: %1").arg(*temp_dir_));
    } catch (const std::exception& e) {
        say(out_, QStringLiteral("⚠️ Ошибка очистки временной папки: %1").arg(QString::fromUtf8(e.what())));
    }
}

// The result is not proof that the file exists: when no place has it, the bare name comes back and
// the caller finds out on opening it.
QString DataFiles::get_resource_path(const QString& filename) const {
    try {
        if (temp_dir_) {
            const QString candidate = join(*temp_dir_, filename);
            if (std::filesystem::exists(fs_path(candidate))) return candidate;
        }
        // A relative name is resolved against the working directory here.
        if (std::filesystem::exists(fs_path(filename))) return filename;
        if (mode_.packaged) {
            const QString candidate = join(program_dir_, filename);
            if (std::filesystem::exists(fs_path(candidate))) return candidate;
        }
    } catch (const std::exception& e) {
        say(out_, QStringLiteral("❌ Ошибка получения пути ресурса %1: %2")
                      .arg(filename, QString::fromUtf8(e.what())));
    }
    return filename;
}

// QIcon does not report a file it cannot read, so the image is decoded once just for the exception
// and the result is thrown away.
QIcon load_icon(const QString& path, const char* format) {
    load_image(path, format);  // throws when the platform does not accept it
    return QIcon(path);         // all the sizes an ICO holds
}

QImage load_image(const QString& path, const char* format) {
    if (!QFileInfo(path).isFile()) {
        throw std::runtime_error("file not found: " + path.toStdString());
    }
    QImageReader reader(path, format);
    // Keeps `format` in force when the reader picks a decoder, instead of going by the contents
    // alone.
    reader.setDecideFormatFromContent(false);
    const QImage image = reader.read();
    if (image.isNull()) {
        throw std::runtime_error(reader.errorString().toStdString() + ": " + path.toStdString());
    }
    return image;
}

void set_main_window_icon(QWidget* window, const DataFiles& files) {
    try {
        const QString ico_path = files.get_resource_path(QStringLiteral("4.ico"));
        window->setWindowIcon(load_icon(ico_path, "ico"));
        say(files.out(), QStringLiteral("✅ Иконка окна загружена из: %1").arg(ico_path));
        return;
    } catch (const std::exception&) {
        // fall back to the PNG icon below
    }
    try {
        const QString png_path = files.get_resource_path(QStringLiteral("4.png"));
        // Loaded before either icon is set, so a failure here leaves both the window and the
        // application default untouched.
        const QIcon icon = load_icon(png_path, "png");
        // Also the default of every top-level window opened later.
        QApplication::setWindowIcon(icon);
        window->setWindowIcon(icon);
        say(files.out(), QStringLiteral("✅ Иконка окна (PNG) загружена из: %1").arg(png_path));
    } catch (const std::exception& e) {
        say(files.out(),
            QStringLiteral("❌ Не удалось загрузить иконку окна: %1").arg(QString::fromUtf8(e.what())));
    }
}

// `title_icon` changes only when loading succeeds, because load_image throws before the
// assignment. The label is created after that point, so a failure leaves no empty label in
// `parent`, which owns the label otherwise.
QLabel* make_title_image(QWidget* parent, const DataFiles& files, QImage& title_icon) {
    try {
        const QString icon_path = files.get_resource_path(QStringLiteral("3.png"));
        title_icon = load_image(icon_path, "png");
        auto* label = new QLabel(parent);
        label->setPixmap(QPixmap::fromImage(title_icon));
        label->setFixedSize(title_icon.size());
        say(files.out(), QStringLiteral("✅ Иконка заголовка загружена из: %1").arg(icon_path));
        return label;
    } catch (const std::exception& e) {
        say(files.out(), QStringLiteral("❌ Не удалось загрузить иконку заголовка: %1")
                             .arg(QString::fromUtf8(e.what())));
        return nullptr;
    }
}

}  // namespace ttr
