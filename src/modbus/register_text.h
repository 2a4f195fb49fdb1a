// How a register's raw 16 bits become a number and a text, for every place
// that shows one: the window's labels and log lines, ttr-cli's lines and
// JSON, the values table (CSV) and the trend. Driven by the register's
// display form in the register map alone, so that a register added to the
// map is shown everywhere without a change here.
#pragma once

#include <string>
#include <string_view>

#include "modbus/registers.h"

namespace ttr {

// The value in the register's own terms: signed whole degrees for a
// temperature, the unsigned register value for everything else
// (millivolts, codes, masks).
int value_of(const Register& reg, int raw);
// The number in the register's unit: degrees, volts (exact, for drawing),
// the register value.
double number_of(const Register& reg, int raw);
// That number as the table and the trend write it, with a "." whatever the
// locale: "25", "-10", "12.35" (volts to 10 mV), "12.0", "17".
std::string number_text(const Register& reg, int raw);
// The text with its unit, as a label and a read's log line show it:
// "25 °C", "12.0 В", "bit[04]", "ЗАКРЫТ", "Четность", "9600 бод", "5 мс".
std::string text_of(const Register& reg, int raw);
// What a value label shows before the first value: "-- °C", "-- В", "--".
std::string blank_text(const Register& reg);

constexpr std::string_view unit_of(const Register& reg) { return reg.unit(); }

}  // namespace ttr
