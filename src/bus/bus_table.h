// The bus window's table: one row per module a census found, or per address
// whose replies kept colliding; its cells' texts and its CSV (the dialect of
// the values table: UTF-8 with a byte-order mark, commas, CR LF, a point as
// decimal mark).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "device/census.h"

namespace ttr::bus {

inline const QString kConflictText = QStringLiteral("возможен конфликт адресов");

enum Column { kAddress, kBarcode, kFirmware, kParity, kStopBits, kTemperature, kSupply, kReply, kColumns };

// What one row shows; no value where the read failed.
struct BusRow {
    int address = 0;
    bool conflict = false;
    std::optional<std::uint32_t> barcode;
    std::optional<std::uint32_t> firmware_time;  // seconds since 1970, UTC
    std::optional<int> parity_code;
    std::optional<int> stop_bits_code;
    std::optional<int> temperature_raw;  // INT_TEMP
    std::optional<int> supply_raw;       // VCC_MV
    std::optional<double> reply_ms;      // the census probe's reply time
};

// The registers read from each module found, after its identification.
std::vector<const Register*> value_registers();
BusRow row_of(const device::CensusModule& module);
BusRow conflict_row(int address);

// Puts `row` in its place by address, replacing a row at that address.
void put_row(std::vector<BusRow>& rows, BusRow row);

QStringList column_titles();
// The cell's text; "" where the read failed (never a zero).
QString cell_text(const BusRow& row, int column);
// The parity and stop-bit texts of the manual-connection row ("Нет", "1");
// none when the module's own register was not read or names nothing.
std::optional<QString> parity_field(const BusRow& row);
std::optional<QString> stop_bits_field(const BusRow& row);

// The whole table as a CSV file's bytes; numbers alone in their unit, the
// firmware time in ISO 8601 local time with its offset.
QByteArray table_csv(const std::vector<BusRow>& rows);

}  // namespace ttr::bus
