/*
 * Turns what a census learned about a module into a row of raw optional values, and renders such
 * rows as cell texts or as CSV bytes. row_of keeps codes and raw readings, so formatting waits
 * until cell_text or table_csv asks for it; table_csv borrows cell_text for the parity and stop
 * bits. The rows live in the caller's vector, which put_row keeps sorted with one row per address.
 */
#include "bus/bus_table.h"

#include <QDateTime>
#include <algorithm>

#include "device/catalog.h"
#include "device/values_csv.h"
#include "link/line_settings.h"
#include "modbus/register_text.h"
#include "modbus/registers.h"
#include "trend/link_stats.h"

namespace ttr::bus {

namespace {

// Returned by reference because identity matters: value_registers hands out this object's address
// and value_read compares readings against it.
const Register& temperature() { return input_register(ireg::INT_TEMP); }
const Register& supply() { return input_register(ireg::VCC_MV); }

// A reading counts when it points at the very same register object and succeeded. A failed or
// absent one gives no value, which later becomes an empty cell.
std::optional<int> value_read(const device::CensusModule& module, const Register& reg) {
    for (const auto& reading : module.values) {
        if (reading.reg == &reg && reading.ok()) return reading.raw();
    }
    return std::nullopt;
}

// A value of 0 that was really read gives "0"; a missing one gives "".
QString number(const std::optional<std::uint32_t>& value) {
    return value ? QString::number(*value) : QString();
}

}  // namespace

std::vector<const Register*> value_registers() { return {&temperature(), &supply()}; }

BusRow row_of(const device::CensusModule& module) {
    BusRow row;
    row.address = module.target.address;
    row.barcode = module.identity.barcode.value;
    row.firmware_time = module.identity.firmware_time.value;
    row.parity_code = module.identity.parity_code;
    row.stop_bits_code = module.identity.stop_bits_code;
    row.temperature_raw = value_read(module, temperature());
    row.supply_raw = value_read(module, supply());
    // The count is divided as a double to keep the fraction: 12345 becomes 12.345 ms.
    if (module.reply_time) row.reply_ms = static_cast<double>(module.reply_time->count()) / 1000.0;
    return row;
}

BusRow conflict_row(int address) {
    BusRow row;
    row.address = address;
    row.conflict = true;
    return row;
}

// Needs rows already sorted by address, as lower_bound searches by halves. With rows 3, 7, 9 and a
// new 7, the old 7 is erased, the search stops at 9 and the new row goes in before it. The row is
// taken by value, so an element of the same vector may be passed.
void put_row(std::vector<BusRow>& rows, BusRow row) {
    std::erase_if(rows, [&](const BusRow& r) { return r.address == row.address; });
    const auto at = std::lower_bound(rows.begin(), rows.end(), row.address,
                                     [](const BusRow& r, int address) { return r.address < address; });
    rows.insert(at, std::move(row));
}

// The order must follow the Column enum, since the titles are matched to columns by position.
QStringList column_titles() {
    return {QStringLiteral("Адрес"),     QStringLiteral("Штрих-код"),   QStringLiteral("Прошивка"),
            QStringLiteral("Четность"),  QStringLiteral("Стоп-биты"),   QStringLiteral("Температура"),
            QStringLiteral("Питание"),   QStringLiteral("Ответ, мс")};
}

// The range check has to come first: the choice below turns whatever is neither 1 nor 2 into None,
// so a code of 3 would otherwise pass for "no parity".
std::optional<QString> parity_field(const BusRow& row) {
    if (!row.parity_code || *row.parity_code < 0 || *row.parity_code > 2) return std::nullopt;
    const Parity parity = *row.parity_code == 1 ? Parity::Even : *row.parity_code == 2 ? Parity::Odd : Parity::None;
    return QString::fromStdString(convert_parity_constant_to_text(parity));
}

std::optional<QString> stop_bits_field(const BusRow& row) {
    if (!row.stop_bits_code || (*row.stop_bits_code != 1 && *row.stop_bits_code != 2)) return std::nullopt;
    return QString::number(*row.stop_bits_code);
}

QString cell_text(const BusRow& row, int column) {
    if (column == kAddress) return QString::number(row.address);
    // A conflict row has just its address and the notice; the window stretches the notice's cell
    // over the remaining columns.
    if (row.conflict) return column == kBarcode ? kConflictText : QString();
    switch (column) {
    case kBarcode: return number(row.barcode);
    case kFirmware:
        return row.firmware_time ? QDateTime::fromSecsSinceEpoch(*row.firmware_time)
                                       .toLocalTime()
                                       .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                                 : QString();
    case kParity:
        // Two kinds of missing are kept apart: a code that was not read leaves the cell empty,
        // while one that names nothing is shown, so 3 reads "Неизвестно (3)".
        if (!row.parity_code) return {};
        return parity_field(row).value_or(QStringLiteral("Неизвестно (%1)").arg(*row.parity_code));
    case kStopBits:
        if (!row.stop_bits_code) return {};
        return stop_bits_field(row).value_or(QStringLiteral("Неизвестно (%1)").arg(*row.stop_bits_code));
    case kTemperature:
        return row.temperature_raw ? QString::fromStdString(device::text_of(temperature(), *row.temperature_raw))
                                   : QString();
    case kSupply:
        return row.supply_raw ? QString::fromStdString(device::text_of(supply(), *row.supply_raw)) : QString();
    case kReply: return row.reply_ms ? trend::milliseconds_text(*row.reply_ms) : QString();
    default: return {};
    }
}

// Fields are joined without quoting, so none may contain a comma, a quote or a line break; a new
// text column would have to keep to this.
QByteArray table_csv(const std::vector<BusRow>& rows) {
    namespace csv = device::csv;
    std::string text(csv::kByteOrderMark);
    text += "Адрес,Штрих-код,Прошивка,Четность,Стоп-биты,Температура (" + std::string(unit_of(temperature())) +
            "),Питание (" + std::string(unit_of(supply())) + "),Ответ (мс),Примечание";
    text += csv::kLineEnd;
    for (const BusRow& row : rows) {
        // One field more than the table has columns, for the note. A row keeps its nine fields
        // even when they are empty, so a conflict at address 5 becomes "5", eight commas and the
        // notice.
        std::vector<std::string> fields(kColumns + 1);
        fields[kAddress] = std::to_string(row.address);
        if (row.conflict) {
            fields[kColumns] = kConflictText.toStdString();
        } else {
            if (row.barcode) fields[kBarcode] = std::to_string(*row.barcode);
            // Widened before multiplying: 1700000000 seconds is 1700000000000 ms, far beyond 32
            // bits.
            if (row.firmware_time) fields[kFirmware] = csv::local_time_text(std::int64_t{*row.firmware_time} * 1000);
            fields[kParity] = cell_text(row, kParity).toStdString();
            fields[kStopBits] = cell_text(row, kStopBits).toStdString();
            if (row.temperature_raw) fields[kTemperature] = number_text(temperature(), *row.temperature_raw);
            if (row.supply_raw) fields[kSupply] = number_text(supply(), *row.supply_raw);
            if (row.reply_ms) fields[kReply] = trend::milliseconds_text(*row.reply_ms).toStdString();
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) text += ',';
            text += fields[i];
        }
        text += csv::kLineEnd;
    }
    return QByteArray::fromStdString(text);
}

}  // namespace ttr::bus
