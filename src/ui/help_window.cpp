/*
 * Opens the help text in a window of its own. show_help resolves the path, read_help_file loads
 * the bytes and passes them to decode_help_text, and build_help_window puts the resulting string
 * into a read-only text area. Errors in reading, decoding or building travel as exceptions to
 * show_help, which turns them into one error box. The text is decoded before any window is
 * created, so a bad file never leaves a half-built one.
 */
#include "ui/help_window.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <memory>
#include <stdexcept>

#include "ui/data_files.h"
#include "ui/dialogs.h"
#include "ui/look.h"

namespace ttr {
namespace {

QString read_help_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(file.errorString().toStdString() + ": " + path.toStdString());
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error, so only this check tells a broken read from
    // a complete or empty file.
    if (file.error() != QFileDevice::NoError) {
        throw std::runtime_error(file.errorString().toStdString() + ": " + path.toStdString());
    }
    return decode_help_text(bytes);
}

// The unique_ptr deletes the window and its children if anything throws before the release at the
// end. After that the window belongs to `owner` and also deletes itself on closing, so callers
// must not use the pointer once it has been closed.
QWidget* build_help_window(QWidget* owner, const QString& text, const DataFiles& files) {
    // Qt::Window makes it a separate top-level window although it has a parent.
    auto window = std::make_unique<QWidget>(owner, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Справка"));
    window->resize(600, 400);
    look::paint_window_background(window.get());
    try {
        window->setWindowIcon(load_icon(files.get_resource_path(QStringLiteral("4.ico")), "ico"));
    } catch (const std::exception&) {
        // keeps the default icon (the PNG icon when the main window fell back to it)
    }

    look::Pack column(window.get(), look::Pack::Side::Top);

    auto* heading = new QLabel(QStringLiteral("О программе"), window.get());
    heading->setFont(look::arial(14, true));
    look::set_foreground(heading, look::kTitleFg);
    look::set_background(heading, look::kWindowBg);
    column.add(heading, 10, 0, Qt::AlignHCenter);

    auto* area = new QPlainTextEdit(window.get());
    area->setObjectName(QStringLiteral("help_text"));
    area->setFont(look::arial(10));
    look::set_style_rules(area, QStringLiteral("QPlainTextEdit { color: %1; background-color: %2; }")
                                    .arg(look::kTitleFg, look::kWhite));
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Breaks even a word longer than the line, so no text is out of reach without the horizontal
    // scroll bar.
    area->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    area->setMinimumSize(0, 0);
    area->setPlainText(text);
    area->setReadOnly(true);
    {
        // Room for about 70 average characters by 20 lines, measured in the area's own font, which
        // therefore has to be set before this.
        const QFontMetrics fm(area->font());
        area->resize(70 * fm.averageCharWidth(), 20 * fm.lineSpacing());
    }
    column.add(area, 10, 10, {}, 1);

    auto* close = new QPushButton(QStringLiteral("Закрыть"), window.get());
    close->setObjectName(QStringLiteral("help_close_btn"));
    close->setFont(look::arial(10, true));
    look::set_foreground(close, look::kWhite);
    look::set_background(close, look::kRed);
    look::set_relief(close, look::Relief::Raised);
    look::set_width_chars(close, 10);
    column.add(close, 10, 0, Qt::AlignHCenter);
    column.end();

    look::install_style_sheet(window.get());
    QWidget* raw = window.get();
    // Closing is enough to free the window, because WA_DeleteOnClose is set.
    QObject::connect(close, &QPushButton::clicked, raw, &QWidget::close);
    return window.release();
}

}  // namespace

QString decode_help_text(const QByteArray& bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        // The valid head encodes back to the same bytes; the first
        // difference is where the bad sequence starts.
        const QByteArray back = text.toUtf8();
        // For the bytes 61 62 FF the decoder gives "ab" and a replacement character, which encodes
        // back as 61 62 EF BF BD. The loop stops at 2, and the message reads "invalid UTF-8 at
        // byte 2 (0xFF)".
        qsizetype at = 0;
        while (at < bytes.size() && at < back.size() && bytes[at] == back[at]) ++at;
        // char may be signed, and 0xFF would then be formatted as -1 without the cast.
        const auto byte = static_cast<unsigned char>(at < bytes.size() ? bytes[at] : 0);
        const QString hex = QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        throw std::runtime_error(
            QStringLiteral("invalid UTF-8 at byte %1 (0x%2)").arg(at).arg(hex).toStdString());
    }
    // The pairs go first; otherwise each CR LF would end up as two line breaks. "a\r\nb\rc"
    // becomes "a\nb\rc" here and "a\nb\nc" after the next line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QWidget* show_help(QWidget* owner, const DataFiles& files, Dialogs& dialogs) {
    const QString help_path = files.get_resource_path(QStringLiteral("help.txt"));
    // get_resource_path returns the bare name when it finds nothing, so existence is tested here,
    // and the box then shows just "help.txt".
    if (!QFileInfo::exists(help_path)) {
        dialogs.error(owner, QStringLiteral("Ошибка"),
                      QStringLiteral("Файл справки не найден:\n%1").arg(help_path));
        return nullptr;
    }
    try {
        const QString text = read_help_file(help_path);
        QWidget* window = build_help_window(owner, text, files);
        window->show();
        return window;
    } catch (const std::exception& e) {
        dialogs.error(owner, QStringLiteral("Ошибка"),
                      QStringLiteral("Не удалось открыть справку:\n%1").arg(QString::fromUtf8(e.what())));
        return nullptr;
    }
}

}  // namespace ttr
