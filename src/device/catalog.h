// Every register of the relay module by name, with the way the window shows
// its value: what the command line's reads, writes and JSON use of the
// register map.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "modbus/registers.h"

namespace ttr::device {

using ttr::find_register;
using ttr::Register;
using ttr::Shown;
using ttr::Table;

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
