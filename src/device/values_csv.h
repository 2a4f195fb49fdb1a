// The table of polling passes that the window's trend saves and copies and
// `ttr-cli watch --csv` appends, written here once so that both load into the
// same spreadsheet or script: one row per pass, the local time in ISO 8601
// with milliseconds and its offset, the device address, then one column per
// live register in the register map's order (holding, then input, each by
// number) holding the decoded number alone in the register's unit (degrees,
// volts, the plain value), blank where that pass could not read it. Numbers
// are written with a "." whatever the locale.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "device/catalog.h"

namespace ttr::device::csv {

// A file begins with a byte-order mark (spreadsheets then take the Cyrillic
// header as UTF-8) and ends its lines with CR LF.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
inline constexpr std::string_view kLineEnd = "\r\n";

// The live registers as the columns stand (kLiveRegisters); each column
// holds number_text() of its register.
std::span<const Register* const> columns();

// The name, and the unit in brackets when it has one: "NAME (°C)", "NAME".
std::string column_title(const Register& reg);
// "2024-05-17T14:03:09.123+03:00": the local time with its offset from UTC.
std::string local_time_text(std::int64_t ms_since_epoch);

// "Время,Адрес,NHWD_TIMEOUT_S,...", without a line end.
std::string header(char separator);
// One pass; `raws` by column, no value for a read that failed or was not
// made. Without a line end.
std::string row(std::int64_t ms_since_epoch, long long address, std::span<const std::optional<int>> raws,
                char separator);

}  // namespace ttr::device::csv
