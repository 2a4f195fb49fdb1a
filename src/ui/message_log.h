// The message log: the text of the area log_text, its line format, clearing
// and saving to a file. The area shows a window of the newest lines; every
// line is kept (LogKeeper), and scrolling, the content and saving reach all.
#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

class QPlainTextEdit;
class QWidget;

namespace ttr {

class Dialogs;
class SaveFolder;
struct SaveFileOptions;

// "[HH:MM:SS] message\n"; the message goes in unchanged.
QString format_log_entry(const QTime& time, const QString& message);

// Appends at the very end of the content, behind anything the operator typed,
// and scrolls the end into view. Does nothing without an area.
void append_log_entry(QPlainTextEdit* view, const QString& entry);

// Deletes the whole content, the lines out of the area's window included.
void clear_log_content(QPlainTextEdit* view);

// The whole content as plain text with "\n" between paragraphs (no-break
// spaces and other characters kept as they are).
QString log_content(QPlainTextEdit* view);

// The dialog's options: title, the folder it opens in, the default name
// device_log_YYYYMMDD_HHMMSS.txt taken from `now`, the two file types, the
// suffix and the overwrite question.
SaveFileOptions log_save_options(const QString& start_dir, const QDateTime& now);

// Asks for a path, starting in `folder`, and writes the content plus one
// extra line ending, UTF-8 without BOM, with the platform's line endings;
// `folder` then remembers where it went. Returns the line to log ("💾 ..." or
// "❌ Ошибка сохранения: ..."), or no value when cancelled.
std::optional<QString> save_log_to_file(QPlainTextEdit* view, Dialogs& dialogs, QWidget* parent,
                                        SaveFolder& folder, const QDateTime& now);

// Writes `text` as UTF-8, each "\n" as the platform's line ending, creating
// missing directories. Throws std::runtime_error with the failure's text.
void write_text_file(const QString& path, const QString& text);

}  // namespace ttr
