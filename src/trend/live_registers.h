// The trend's series are the live registers (kLiveRegisters, the register
// map's order): a register's slot is its place in that list, which is also
// its column in the values table (CSV).
#pragma once

#include <optional>
#include <string>

#include "modbus/register_text.h"
#include "modbus/registers.h"

namespace ttr::trend {

inline constexpr int kLiveCount = ttr::kLiveCount;

// The register of a slot.
constexpr const Register& live_register(int slot) { return *kLiveRegisters[static_cast<std::size_t>(slot)]; }
// Slot of a register in kLiveRegisters; none for a register not shown live.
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

// The number for drawing: degrees, volts without the label's rounding to
// 10 mV (which goes through text and would cost a redraw of a week some
// 30 ms), the plain register value.
inline double plotted_value(int slot, int raw) { return number_of(live_register(slot), raw); }
// The name with its unit for a legend: the name, a comma and the unit ("°C").
std::string legend_title(int slot);

}  // namespace ttr::trend
