/*
 * Turns the recorded series into delimited text and either saves it or hands it back for copying.
 * One builder makes the table for both uses: the file takes every row with commas, the copied text
 * a time range with tabs. Saving runs from the dialog through the bytes to an atomic write, and an
 * exception thrown on the way ends in one catch that shows the reason and returns it as a log
 * line.
 */
#include "trend/csv_export.h"

#include <QSaveFile>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "device/values_csv.h"
#include "ui/dialogs.h"
#include "ui/save_folder.h"
#include "ui/fs_path.h"

namespace ttr::trend {

QString table_text(const ValueSeries& series, std::size_t first_row, std::size_t last_row, char separator,
                   std::string_view line_end) {
    std::string text = device::csv::header(separator);
    text += line_end;
    // The table's columns are the trend's slots, both kLiveRegisters.
    for (std::size_t i = first_row; i < last_row && i < series.row_count(); ++i) {
        const Row& row = series.row(i);
        const auto values = series.row_values(i);
        text += device::csv::row(row.start_ms, row.address, values, separator);
        text += line_end;
    }
    return QString::fromStdString(text);
}

QByteArray csv_bytes(const ValueSeries& series) {
    // The mark is put in as raw bytes before the encoded text, so the copied text, which shares
    // the builder, stays without it.
    const auto& bom = device::csv::kByteOrderMark;
    return QByteArray(bom.data(), static_cast<qsizetype>(bom.size())) +
           table_text(series, 0, series.row_count(), ',', device::csv::kLineEnd).toUtf8();
}

QString tsv_text(const ValueSeries& series, double from_ms, double to_ms) {
    // Row times are whole milliseconds, so the ends round inwards: 1000.4 to 2000.6 asks for 1001
    // to 2000.
    const auto [first, last] = series.rows_between(static_cast<std::int64_t>(std::ceil(from_ms)),
                                                   static_cast<std::int64_t>(std::floor(to_ms)));
    return table_text(series, first, last, '\t', "\n");
}

SaveFileOptions csv_save_options(const QString& start_dir, const QDateTime& now) {
    SaveFileOptions options;
    options.title = QStringLiteral("Сохранить значения в CSV");
    options.initial_dir = start_dir;
    options.initial_file =
        QStringLiteral("ttr_values_%1.csv").arg(now.toString(QStringLiteral("yyyyMMdd_HHmmss")));
    options.filters = {QStringLiteral("CSV (*.csv)"), QStringLiteral("All files (*.*)")};
    options.default_suffix = QStringLiteral("csv");
    options.confirm_overwrite = true;
    return options;
}

void write_file_atomically(const QString& path, const QByteArray& bytes) {
    create_parent_dirs(path);
    // QSaveFile writes to a temporary file and replaces the target only in commit(). A throw
    // before that destroys it uncommitted, and a file already at the path stays as it was.
    QSaveFile file(path);
    const auto fail = [&] {
        throw std::runtime_error(file.errorString().toStdString() + ": " + path.toStdString());
    };
    if (!file.open(QIODevice::WriteOnly)) fail();
    if (file.write(bytes) != bytes.size()) fail();
    if (!file.commit()) fail();
}

std::optional<QString> save_csv(const ValueSeries& series, Dialogs& dialogs, QWidget* parent,
                                SaveFolder& folder, const QDateTime& now) {
    try {
        const auto path = dialogs.save_file(parent, csv_save_options(folder.start(), now));
        if (!path || path->isEmpty()) return std::nullopt;
        write_file_atomically(*path, csv_bytes(series));
        // Reached only after the commit, so a cancelled or failed save leaves the remembered
        // folder alone.
        folder.saved(*path);
        return QStringLiteral("💾 Значения сохранены в CSV: %1 (строк: %2)").arg(*path).arg(series.row_count());
    } catch (const std::exception& e) {
        const QString reason = QString::fromUtf8(e.what());
        dialogs.error(parent, QStringLiteral("Ошибка"),
                      shorten_box_text(QStringLiteral("Не удалось сохранить CSV:\n%1").arg(reason)));
        return QStringLiteral("❌ Ошибка сохранения CSV: %1").arg(reason);
    }
}

}  // namespace ttr::trend
