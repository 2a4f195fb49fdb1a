#include "ui/message_log.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "ui/dialogs.h"

namespace ttr {

QString format_log_entry(const QTime& time, const QString& message) {
    return QStringLiteral("[%1] %2\n").arg(time.toString(QStringLiteral("HH:mm:ss")), message);
}

void append_log_entry(QPlainTextEdit* view, const QString& entry) {
    if (!view) return;
    // A cursor of our own: the operator's cursor and selection stay put.
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(entry);
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(bar->maximum());
}

QString log_content(const QPlainTextEdit* view) {
    if (!view) return {};
    // toPlainText would turn no-break spaces into blanks; the raw text keeps
    // every character and marks paragraph ends with U+2029.
    QString text = view->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

SaveFileOptions log_save_options(const QString& program_dir, const QDateTime& now) {
    SaveFileOptions options;
    options.title = QStringLiteral("Сохранить лог как...");
    options.initial_dir = program_dir + QStringLiteral("/logs");
    options.initial_file = QStringLiteral("device_log_%1.txt")
                               .arg(now.toString(QStringLiteral("yyyyMMdd_HHmmss")));
    options.filters = {QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*.*)")};
    options.default_suffix = QStringLiteral("txt");
    options.confirm_overwrite = true;
    return options;
}

void write_text_file(const QString& path, const QString& text) {
    const std::filesystem::path target(path.toStdString());
    if (target.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) {
            throw std::runtime_error(ec.message() + ": " + target.parent_path().string());
        }
    }
    QFile file(path);
    // Text mode writes "\n" as the platform's line ending (CR LF on Windows).
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        throw std::runtime_error(file.errorString().toStdString() + ": " + path.toStdString());
    }
    const QByteArray bytes = text.toUtf8();  // no byte-order mark
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        throw std::runtime_error(file.errorString().toStdString() + ": " + path.toStdString());
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        throw std::runtime_error(file.errorString().toStdString() + ": " + path.toStdString());
    }
}

std::optional<QString> save_log_to_file(const QPlainTextEdit* view, Dialogs& dialogs,
                                        QWidget* parent, const QString& program_dir,
                                        const QDateTime& now) {
    try {
        const auto path = dialogs.save_file(parent, log_save_options(program_dir, now));
        if (!path || path->isEmpty()) return std::nullopt;
        write_text_file(*path, log_content(view) + QLatin1Char('\n'));
        return QStringLiteral("💾 Лог сохранен в файл: %1").arg(*path);
    } catch (const std::exception& e) {
        return QStringLiteral("❌ Ошибка сохранения: %1").arg(QString::fromUtf8(e.what()));
    }
}

}  // namespace ttr
