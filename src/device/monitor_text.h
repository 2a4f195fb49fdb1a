// What a listened transaction says, by the module's register map: the
// request and the answer as texts, the values as the window shows them,
// registers outside the map by number; a CSV row in the project's dialect
// (values_csv.h); and the tally of a listening run.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/catalog.h"
#include "device/monitor_frames.h"

namespace ttr::device::monitor {

// The register that function `function` (3, 4 or 6) reaches at `number`;
// null outside the map.
const Register* register_at(int function, int number);
// "INT_TEMP", or "регистр 100" outside the map.
std::string register_label(int function, int number);

// "answered", "exception", "no_reply", "damaged", "unrequested", "broadcast".
std::string_view outcome_key(Outcome outcome);

// One register of a transaction: a read's reply, or the value of a write.
struct RegisterValue {
    int number = 0;
    const Register* reg = nullptr;  // null outside the map
    int raw = 0;
    std::string text;  // "41 °C", "ЗАКРЫТ"; the plain number outside the map
    std::string label() const;  // "INT_TEMP = 41 °C"
};
// The values of the reply, register by register (for an unrequested reply
// numbered from 0: no request says where they begin).
std::vector<RegisterValue> reply_values(const Transaction& t);
// The value a write request carries.
std::optional<RegisterValue> written_value(const Transaction& t);

// "чтение INT_TEMP", "чтение 3 рег. с INT_TEMP", "запись CMD = 1"; empty
// without a request.
std::string request_text(const Transaction& t);
// "INT_TEMP = 41 °C", "запись подтверждена", "нет ответа", "поврежденный
// ответ: неверная контрольная сумма ответа", "исключение Modbus 02 (...)".
std::string answer_text(const Transaction& t);
// "12.3" (milliseconds, one decimal, a point whatever the locale).
std::string milliseconds(Micros us);

// One line: "<time> → 7 чтение INT_TEMP ← INT_TEMP = 41 °C (12.3 мс)";
// `hex` adds the frames as they were on the line.
std::string line(const Transaction& t, std::string_view time, bool hex);

// The CSV header and one row (no line end), comma-separated.
std::string csv_header(bool hex);
std::string csv_row(const Transaction& t, std::string_view time, bool hex);

// Counts of one module (by address) over a run.
struct ModuleTally {
    std::uint64_t requests = 0;
    std::uint64_t answered = 0;        // values and echoes
    std::uint64_t unrequested = 0;     // replies from it that nobody asked for
    std::map<std::string, std::pair<std::string, std::uint64_t>> failures;  // cause key -> (text, count)
    // Reply times in tenths of a millisecond -> how many; bounded by the
    // reply time-out, as later replies are not paired.
    std::map<std::int64_t, std::uint64_t> reply_times;

    std::uint64_t failed() const;
    std::uint64_t timed() const;
    // The reply time at quantile q (0..1), ms; none without a timed reply.
    std::optional<double> reply_time_ms(double q) const;
};

class Tally {
public:
    void add(const Transaction& t);
    const std::map<int, ModuleTally>& modules() const { return modules_; }
    std::uint64_t broadcasts() const { return broadcasts_; }
    // "Модуль 7: запросов 10, ответов 9, сбоев 1 (нет ответа: 1); время
    // ответа: мин …, медиана …, 95% …, макс … мс", a line a module, then
    // the bytes outside frames.
    std::vector<std::string> lines(std::uint64_t unframed) const;

private:
    std::map<int, ModuleTally> modules_;
    std::uint64_t broadcasts_ = 0;
};

}  // namespace ttr::device::monitor
