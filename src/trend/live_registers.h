// The thirteen live registers that polling reads and the value labels show,
// in the register map's order (holding, then input, each by number): the
// columns of the CSV and the slots of the trend's series.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "modbus/registers.h"

namespace ttr::trend {

enum class Decode {
    Unsigned,   // the register value as it stands (masks, counters, parameters)
    Signed,     // whole degrees Celsius
    Millivolts, // shown in volts
};

struct LiveRegister {
    std::string_view name;
    int function;  // the read's function: 3 holding, 4 input
    int reg;
    Decode decode;
    std::string_view unit;  // empty: none
};

inline constexpr int kLiveCount = ttr::kLiveCount;
const std::array<LiveRegister, kLiveCount>& live_registers();

// Slot of a register in live_registers(); none for a register not shown live.
std::optional<int> live_slot(int function, int reg);
// The slot of a live register; -1 for another.
constexpr int slot_of(const Register& reg) {
    for (std::size_t i = 0; i < kLiveRegisters.size(); ++i) {
        if (kLiveRegisters[i] == &reg) return static_cast<int>(i);
    }
    return -1;
}
// Named slots the trend draws.
namespace slot {
inline constexpr int CMD = slot_of(holding_register(hreg::CMD));
inline constexpr int INPUT = slot_of(holding_register(hreg::INPUT));
inline constexpr int INT_TEMP = slot_of(input_register(ireg::INT_TEMP));
inline constexpr int INT_TEMP_OFF = slot_of(input_register(ireg::INT_TEMP_OFF));
inline constexpr int INT_TEMP_ON = slot_of(input_register(ireg::INT_TEMP_ON));
inline constexpr int VCC_MV = slot_of(input_register(ireg::VCC_MV));
}  // namespace slot

// The decoded number: degrees, volts or the plain register value.
double decoded_value(int slot, int raw);
// The same for drawing: volts without the label's rounding to 10 mV (which
// goes through text and would cost a redraw of a week some 30 ms).
double plotted_value(int slot, int raw);
// Its text with a "." whatever the locale: "25", "-10", "12.35", "12.0", "17".
std::string value_text(int slot, int raw);
// The name with its unit for a legend: the name, a comma and the unit ("°C").
std::string legend_title(int slot);

}  // namespace ttr::trend
