// The bus table's cells and its CSV: empty where a read failed, never a
// zero; the values table's dialect.
#include "bus/bus_table.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include "modbus/registers.h"

namespace ttr::bus {
namespace {

// Checks the bus table's data and text without a window or a bus: cell_text() for the shown cells,
// put_row() for the ordered list and table_csv() for the file. full_row() supplies a row with
// every reading present; the tests set it against rows that hold only some readings and against
// conflict rows.
BusRow full_row() {
    BusRow row;
    row.address = 7;
    row.barcode = 123457;
    row.firmware_time = 1700000000;
    row.parity_code = 1;
    row.stop_bits_code = 2;
    row.temperature_raw = 0xFFF6;  // -10 °C
    row.supply_raw = 12350;
    row.reply_ms = 20.84;
    return row;
}

TEST(BusTable, CellsShowTheValuesAndNothingWhereAReadFailed) {
    const BusRow row = full_row();
    // Built through the local time zone, as the cell is, so the test passes in any zone.
    const QString firmware =
        QDateTime::fromSecsSinceEpoch(1700000000).toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    // Supply is in millivolts, so 12350 shows as 12.35, and the reply time 20.84 is rounded to one
    // decimal.
    const QStringList expected = {"7", "123457", firmware, "Четность", "2", "-10 °C", "12.35 В", "20.8"};
    for (int c = 0; c < kColumns; ++c) EXPECT_EQ(cell_text(row, c), expected[c]) << c;

    BusRow failed;
    failed.address = 9;
    // Starts at 1 because column 0 is the address, which is known even when every read failed.
    for (int c = 1; c < kColumns; ++c) EXPECT_TRUE(cell_text(failed, c).isEmpty()) << c;
    failed.parity_code = 7;
    EXPECT_EQ(cell_text(failed, kParity), QStringLiteral("Неизвестно (7)"));
    EXPECT_FALSE(parity_field(failed));

    const BusRow conflict = conflict_row(1);
    EXPECT_EQ(cell_text(conflict, kAddress), QStringLiteral("1"));
    EXPECT_EQ(cell_text(conflict, kBarcode), kConflictText);
}

TEST(BusTable, RowsStayInAddressOrderAndAnAddressHasOneRow) {
    std::vector<BusRow> rows;
    // Out of order and with 3 twice: the result must be 3, 7, 12, and the conflict row for 7 then
    // replaces the plain one.
    for (const int address : {12, 3, 7, 3}) {
        BusRow row;
        row.address = address;
        put_row(rows, row);
    }
    put_row(rows, conflict_row(7));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].address, 3);
    EXPECT_EQ(rows[1].address, 7);
    EXPECT_TRUE(rows[1].conflict);
    EXPECT_EQ(rows[2].address, 12);
}

TEST(BusTable, TheCsvIsTheValuesTablesDialect) {
    BusRow partial;
    partial.address = 12;
    partial.barcode = 5;
    const QByteArray bytes = table_csv({conflict_row(1), full_row(), partial});
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // Skips the three bytes of the UTF-8 mark checked above.
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 5);  // header, three rows, the empty rest after the last CR LF
    EXPECT_EQ(lines[0], QStringLiteral("Адрес,Штрих-код,Прошивка,Четность,Стоп-биты,Температура (°C),Питание (В),"
                                       "Ответ (мс),Примечание"));
    // The conflict is told in the ninth field, the note, while the barcode field stays empty,
    // unlike in the shown table.
    EXPECT_EQ(lines[1], QStringLiteral("1,,,,,,,,возможен конфликт адресов"));
    const QStringList full = lines[2].split(QLatin1Char(','));
    ASSERT_EQ(full.size(), 9);
    EXPECT_EQ(full[0], "7");
    // The moment is 14 November 22:13 UTC, already the 15th in eastern zones, so the last digit of
    // the day is left open.
    EXPECT_TRUE(full[2].startsWith(QStringLiteral("2023-11-1"))) << full[2].toStdString();
    EXPECT_EQ(full[5], "-10");
    EXPECT_EQ(full[6], "12.35");
    EXPECT_EQ(full[7], "20.8");
    EXPECT_EQ(lines[3], QStringLiteral("12,5,,,,,,,"));
    EXPECT_TRUE(lines[4].isEmpty());
}

}  // namespace
}  // namespace ttr::bus
