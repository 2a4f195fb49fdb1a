#include "trend/live_registers.h"

#include "modbus/modbus.h"
#include "modbus/registers.h"

namespace ttr::trend {

namespace {

constexpr std::string_view kDegrees = "°C";
constexpr std::string_view kVolts = "В";

const std::array<LiveRegister, kLiveCount> kLive = {{
    {"NHWD_TIMEOUT_S", fn::kReadHolding, hreg::NHWD_TIMEOUT_S, Decode::Unsigned, {}},
    {"NHWD_SAFE_STATE", fn::kReadHolding, hreg::NHWD_SAFE_STATE, Decode::Unsigned, {}},
    {"DO_MODE", fn::kReadHolding, hreg::DO_MODE, Decode::Unsigned, {}},
    {"CMD", fn::kReadHolding, hreg::CMD, Decode::Unsigned, {}},
    {"INPUT", fn::kReadHolding, hreg::INPUT, Decode::Unsigned, {}},
    {"SYS_STATUS", fn::kReadInput, ireg::SYS_STATUS, Decode::Unsigned, {}},
    {"MB_LAST_ERROR", fn::kReadInput, ireg::MB_LAST_ERROR, Decode::Unsigned, {}},
    {"MB_ERROR_CNT", fn::kReadInput, ireg::MB_ERROR_CNT, Decode::Unsigned, {}},
    {"INT_TEMP", fn::kReadInput, ireg::INT_TEMP, Decode::Signed, kDegrees},
    {"INT_TEMP_OFF", fn::kReadInput, ireg::INT_TEMP_OFF, Decode::Signed, kDegrees},
    {"INT_TEMP_ON", fn::kReadInput, ireg::INT_TEMP_ON, Decode::Signed, kDegrees},
    {"VCC_MV", fn::kReadInput, ireg::VCC_MV, Decode::Millivolts, kVolts},
    {"FUNC_STATUS", fn::kReadInput, ireg::FUNC_STATUS, Decode::Unsigned, {}},
}};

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
