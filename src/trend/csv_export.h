// The series as a table: device/values_csv.h writes its header and rows (the
// same table as `ttr-cli watch --csv`); here the window's series is read
// into it, saved as a file and copied as text.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "trend/value_series.h"

class QWidget;

namespace ttr {

class Dialogs;
class SaveFolder;
struct SaveFileOptions;

namespace trend {

// Header and rows [first_row, last_row), fields joined by `separator`,
// each line ended by `line_end`.
QString table_text(const ValueSeries& series, std::size_t first_row, std::size_t last_row, char separator,
                   std::string_view line_end);

// The whole series as a CSV file's bytes: UTF-8 with a byte-order mark,
// commas, CR LF.
QByteArray csv_bytes(const ValueSeries& series);

// The rows that began within [from_ms, to_ms] as tab-separated text with a
// header, for pasting into a spreadsheet.
QString tsv_text(const ValueSeries& series, double from_ms, double to_ms);

// The save dialog's options: the title, the folder it opens in, the name
// ttr_values_YYYYMMDD_HHMMSS.csv from `now`, CSV and all files.
SaveFileOptions csv_save_options(const QString& start_dir, const QDateTime& now);

// Writes `bytes` whole or not at all, creating missing directories. Throws
// std::runtime_error with the failure's text.
void write_file_atomically(const QString& path, const QByteArray& bytes);

// Asks for a path, starting in `folder`, and writes the CSV; `folder` then
// remembers where it went. Returns the line to log ("💾 ..." or "❌ Ошибка
// сохранения CSV: ..."), or no value when cancelled; a failure also shows
// the error box.
std::optional<QString> save_csv(const ValueSeries& series, Dialogs& dialogs, QWidget* parent,
                                SaveFolder& folder, const QDateTime& now);

}  // namespace trend
}  // namespace ttr
