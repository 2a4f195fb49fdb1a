/*
 * Stamps messages with the time, passes them to the log area and writes its content to disk.
 * Appending, clearing and reading go through the LogKeeper found for the view, and saving streams
 * that keeper's store instead of asking the widget for its text. write_file serves both savers and
 * reports a failure by throwing: write_text_file lets the exception through, save_log_to_file
 * turns it into a line for the caller to log.
 */
#include "ui/message_log.h"

#include <QFile>
#include <QPlainTextEdit>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "ui/dialogs.h"
#include "ui/fs_path.h"
#include "ui/log_keeper.h"
#include "ui/save_folder.h"

namespace ttr {

QString format_log_entry(const QTime& time, const QString& message) {
    // Both values go into one arg() call, which fills the markers in a single pass: a message that
    // itself contains "%1" stays as it is, where chained calls would replace it.
    return QStringLiteral("[%1] %2\n").arg(time.toString(QStringLiteral("HH:mm:ss")), message);
}

void append_log_entry(QPlainTextEdit* view, const QString& entry) {
    if (view) LogKeeper::of(view).append(entry);
}

void clear_log_content(QPlainTextEdit* view) {
    if (view) LogKeeper::of(view).clear();
}

QString log_content(QPlainTextEdit* view) { return view ? LogKeeper::of(view).content() : QString(); }

SaveFileOptions log_save_options(const QString& start_dir, const QDateTime& now) {
    SaveFileOptions options;
    options.title = QStringLiteral("Сохранить лог как...");
    options.initial_dir = start_dir;
    options.initial_file = QStringLiteral("device_log_%1.txt")
                               .arg(now.toString(QStringLiteral("yyyyMMdd_HHmmss")));
    options.filters = {QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*.*)")};
    options.default_suffix = QStringLiteral("txt");
    options.confirm_overwrite = true;
    return options;
}

namespace {

[[noreturn]] void fail(const QFile& file, const QString& path) {
    throw std::runtime_error(file.errorString().toStdString() + ": " + path.toStdString());
}

// Creates the missing directories and the file (emptied), then hands it to
// `write`, which writes UTF-8 with "\n" line endings and returns false on a
// failed write.
void write_file(const QString& path, const std::function<bool(QFile&)>& write) {
    create_parent_dirs(path);
    QFile file(path);
    // Text mode writes "\n" as the platform's line ending (CR LF on Windows).
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) fail(file, path);
    // Writes are buffered, so a full disk may show up only at the flush; without this check a
    // truncated file would count as saved.
    if (!write(file) || !file.flush()) fail(file, path);
    file.close();
    if (file.error() != QFileDevice::NoError) fail(file, path);
}

bool write_bytes(QFile& file, const char* data, qint64 size) { return file.write(data, size) == size; }

}  // namespace

void write_text_file(const QString& path, const QString& text) {
    const QByteArray bytes = text.toUtf8();  // no byte-order mark
    write_file(path, [&bytes](QFile& file) { return write_bytes(file, bytes.constData(), bytes.size()); });
}

std::optional<QString> save_log_to_file(QPlainTextEdit* view, Dialogs& dialogs, QWidget* parent,
                                        SaveFolder& folder, const QDateTime& now) {
    try {
        const auto path = dialogs.save_file(parent, log_save_options(folder.start(), now));
        if (!path || path->isEmpty()) return std::nullopt;
        // Straight from the store, chunk by chunk: no copy of the whole log.
        write_file(*path, [view](QFile& file) {
            bool ok = true;
            if (view) {
                LogKeeper::of(view).store().for_each_span([&](std::string_view span) {
                    // After the first failed write the remaining spans are still visited, but
                    // nothing more is written.
                    ok = ok && write_bytes(file, span.data(), static_cast<qint64>(span.size()));
                });
            }
            return ok && write_bytes(file, "\n", 1);
        });
        // Reached only after a complete write, so a failed or cancelled save leaves the remembered
        // folder alone.
        folder.saved(*path);
        return QStringLiteral("💾 Лог сохранен в файл: %1").arg(*path);
    } catch (const std::exception& e) {
        return QStringLiteral("❌ Ошибка сохранения: %1").arg(QString::fromUtf8(e.what()));
    }
}

}  // namespace ttr
