#include "trend/live_registers.h"

#include "modbus/modbus.h"
#include "modbus/registers.h"

namespace ttr::trend {

namespace {

constexpr Decode decode_of(Shown shown) {
    switch (shown) {
    case Shown::Temperature: return Decode::Signed;
    case Shown::Voltage: return Decode::Millivolts;
    default: return Decode::Unsigned;
    }
}

constexpr std::array<LiveRegister, kLiveCount> kLive = [] {
    std::array<LiveRegister, kLiveCount> live{};
    for (std::size_t i = 0; i < live.size(); ++i) {
        const Register& reg = *kLiveRegisters[i];
        live[i] = {reg.name, reg.read_function(), reg.number, decode_of(reg.shown), reg.unit};
    }
    return live;
}();

int as_register(int raw) { return raw & 0xFFFF; }

}  // namespace

const std::array<LiveRegister, kLiveCount>& live_registers() { return kLive; }

std::optional<int> live_slot(int function, int reg) {
    for (int i = 0; i < kLiveCount; ++i) {
        if (kLive[i].function == function && kLive[i].reg == reg) return i;
    }
    return std::nullopt;
}

double decoded_value(int slot, int raw) {
    const int value = as_register(raw);
    switch (kLive[slot].decode) {
    case Decode::Signed: return value >= 0x8000 ? value - 0x10000 : value;
    case Decode::Millivolts: return millivolts_to_volts(value);
    case Decode::Unsigned: break;
    }
    return value;
}

double plotted_value(int slot, int raw) {
    if (kLive[slot].decode == Decode::Millivolts) return as_register(raw) / 1000.0;
    return decoded_value(slot, raw);
}

std::string value_text(int slot, int raw) {
    if (kLive[slot].decode == Decode::Millivolts) return format_voltage(decoded_value(slot, raw));
    return std::to_string(static_cast<int>(decoded_value(slot, raw)));
}

std::string legend_title(int slot) {
    const LiveRegister& r = kLive[slot];
    std::string title(r.name);
    if (!r.unit.empty()) title += ", " + std::string(r.unit);
    return title;
}

}  // namespace ttr::trend
