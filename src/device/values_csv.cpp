/*
 * Builds the text of a table of register readings, one line at a time, leaving line ends to the
 * caller. The header and each row walk the same register list in the same order, which keeps
 * titles and values aligned. A row starts with a local timestamp made from epoch milliseconds,
 * then takes the device address and the decoded readings.
 */
#include "device/values_csv.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "modbus/modbus.h"
#include "modbus/numbers.h"

namespace ttr::device::csv {

namespace {

// Seconds east of UTC of the local clock at `seconds`, and its fields.
std::tm local_fields(std::time_t seconds, long& offset) {
    std::tm local{};
    // Zeroed first because the fallback returns below leave it alone, so such a time is printed
    // with +00:00.
    offset = 0;
#ifdef _WIN32
    std::tm utc{};
    if (::localtime_s(&local, &seconds) != 0 || ::gmtime_s(&utc, &seconds) != 0) return utc_fields(seconds);
    // How far local time is ahead of UTC at this very second (daylight
    // saving included); _mkgmtime reads both as UTC.
    std::tm local_as_utc = local;
    offset = static_cast<long>(::_mkgmtime(&local_as_utc) - ::_mkgmtime(&utc));
#else
    if (::localtime_r(&seconds, &local) == nullptr) return utc_fields(seconds);
    offset = local.tm_gmtoff;
#endif
    return local;
}

}  // namespace

std::span<const Register* const> columns() { return kLiveRegisters; }

std::string column_title(const Register& reg) {
    const std::string_view unit = reg.unit();
    return unit.empty() ? std::string(reg.name) : std::string(reg.name) + " (" + std::string(unit) + ")";
}

std::string local_time_text(std::int64_t ms_since_epoch) {
    // Floor division: a time before 1970 still has 0-999 ms.
    std::int64_t seconds = ms_since_epoch / 1000;
    std::int64_t millis = ms_since_epoch % 1000;
    // C++ division truncates toward zero, so -1 ms gives second 0 and remainder -1; this turns it
    // into second -1 and 999 ms.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    long offset = 0;
    const std::tm local = local_fields(static_cast<std::time_t>(seconds), offset);
    // The sign is printed on its own, so hours and minutes must come from the magnitude: -12600
    // gives "-03:30".
    const long offset_abs = std::labs(offset);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis), offset < 0 ? '-' : '+', offset_abs / 3600, offset_abs % 3600 / 60);
    return text;
}

std::string header(char separator) {
    std::string line = "Время";
    line += separator;
    line += "Адрес";
    for (const Register* reg : columns()) {
        line += separator;
        line += column_title(*reg);
    }
    return line;
}

std::string row(std::int64_t ms_since_epoch, long long address, std::span<const std::optional<int>> raws,
                char separator) {
    std::string line = local_time_text(ms_since_epoch);
    line += separator;
    line += std::to_string(address);
    const auto cols = columns();
    for (std::size_t i = 0; i < cols.size(); ++i) {
        // The separator goes in before the value is looked at, so a missing reading, or a `raws`
        // shorter than the columns, leaves an empty cell instead of shifting later ones.
        line += separator;
        if (i < raws.size() && raws[i]) line += number_text(*cols[i], *raws[i]);
    }
    return line;
}

}  // namespace ttr::device::csv
