// Every register of the relay module by name, with the way the window shows
// its value: the table that the command line's reads, writes and JSON share.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ttr::device {

enum class Table { Holding, Input };

// How a register's 16 bits read and how the window shows them.
enum class Shown {
    Decimal,       // unsigned, in decimal
    Temperature,   // signed whole degrees: "25 °C"
    Voltage,       // millivolts, shown in volts: "12.0 В"
    InternalMask,  // SYS_STATUS mask text
    PowerMask,     // FUNC_STATUS mask text
    Channel,       // INPUT: "ОТКРЫТ" for 1, "ЗАКРЫТ" otherwise
    Parity,        // code: "Нет", "Четность", "Нечетность"
    StopBits,      // code: "1", "2"
    Baud,          // rate / 100: "9600 бод"
    Milliseconds,  // "5 мс"
};

struct Register {
    std::string_view name;
    Table table;
    int number;
    Shown shown;

    int read_function() const;  // 3 or 4
    bool writable() const { return table == Table::Holding; }
};

// The register by its name in the map, any case ("int_temp" is INT_TEMP).
const Register* find_register(std::string_view name);
// The twenty-two, holding registers first.
std::span<const Register> all_registers();
// The thirteen live values of one polling pass, in the pass's order.
std::span<const Register* const> live_registers();
// The four parameters `get` and `set` take.
bool is_parameter(const Register& reg);

// The value in the register's own unit: signed degrees for temperatures,
// the unsigned register value for everything else (millivolts, codes).
int value_of(const Register& reg, int raw);
// The window's text for the value: "25 °C", "12.0 В", "bit[04]", "ЗАКРЫТ".
std::string text_of(const Register& reg, int raw);
// The unit of the decoded number as the window writes it: "°C", "В"; empty
// for a register whose value stands alone.
std::string_view unit_of(const Register& reg);

// "Неизвестно" for a name not in the map, with the names on offer.
std::string unknown_register_message(std::string_view name);

}  // namespace ttr::device
