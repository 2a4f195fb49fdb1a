// The series as a table: one row per pass in the order polled, the local
// time in ISO 8601 with its offset, the device address, then one column per
// live register in the register map's order holding the decoded number
// alone, blank where that pass could not read it. Numbers are written with
// a "." whatever the locale.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "trend/value_series.h"

class QWidget;

namespace ttr {

class Dialogs;
struct SaveFileOptions;

namespace trend {

// "2024-05-17T14:03:09+03:00": the local time with its offset from UTC.
QString iso_local_time(std::int64_t ms_since_epoch);

// Header and rows [first_row, last_row), fields joined by `separator`,
// each line ended by `line_end`.
QString table_text(const ValueSeries& series, std::size_t first_row, std::size_t last_row, QChar separator,
                   const QString& line_end);

// The whole series as a CSV file's bytes: UTF-8 with a byte-order mark (so
// that spreadsheets take the Cyrillic units as UTF-8), commas, CR LF.
QByteArray csv_bytes(const ValueSeries& series);

// The rows that began within [from_ms, to_ms] as tab-separated text with a
// header, for pasting into a spreadsheet.
QString tsv_text(const ValueSeries& series, double from_ms, double to_ms);

// The save dialog's options: the title, logs/ beside the program, the name
// ttr_values_YYYYMMDD_HHMMSS.csv from `now`, CSV and all files.
SaveFileOptions csv_save_options(const QString& program_dir, const QDateTime& now);

// Writes `bytes` whole or not at all, creating missing directories. Throws
// std::runtime_error with the failure's text.
void write_file_atomically(const QString& path, const QByteArray& bytes);

// Asks for a path and writes the CSV. Returns the line to log ("💾 ..." or
// "❌ Ошибка сохранения CSV: ..."), or no value when cancelled; a failure
// also shows the error box.
std::optional<QString> save_csv(const ValueSeries& series, Dialogs& dialogs, QWidget* parent,
                                const QString& program_dir, const QDateTime& now);

}  // namespace trend
}  // namespace ttr
