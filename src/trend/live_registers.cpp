/*
 * Finds a live register's slot by both read function and number, since Modbus holding and input
 * registers may share a number, and builds legend titles.
 */
#include "trend/live_registers.h"

namespace ttr::trend {

std::optional<int> live_slot(int function, int reg) {
    for (int i = 0; i < kLiveCount; ++i) {
        if (live_register(i).read_function() == function && live_register(i).number == reg) return i;
    }
    return std::nullopt;
}

std::string legend_title(int slot) {
    const Register& r = live_register(slot);
    std::string title(r.name);
    if (!r.unit().empty()) title += ", " + std::string(r.unit());
    return title;
}

}  // namespace ttr::trend
