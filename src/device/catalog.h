// Every register of the relay module by name, with the way the window shows
// its value: what the command line's reads, writes and JSON use of the
// register map.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "modbus/register_text.h"
#include "modbus/registers.h"

namespace ttr::device {

using ttr::find_register;
using ttr::Register;
using ttr::Shown;
using ttr::Table;
// The value and its text, as everywhere (modbus/register_text.h).
using ttr::number_text;
using ttr::text_of;
using ttr::value_of;

// The twenty-two, holding registers first.
std::span<const Register> all_registers();
// The live values as one polling pass reads them, in the pass's order.
std::span<const Register* const> pass_registers();
// The four parameters `get` and `set` take.
bool is_parameter(const Register& reg);

// "Неизвестно" for a name not in the map, with the names on offer.
std::string unknown_register_message(std::string_view name);

}  // namespace ttr::device
