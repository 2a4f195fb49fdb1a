#include "core/app_text.h"
#include "modbus/modbus.h"
#include "modbus/register_text.h"
#include "modbus/registers.h"
#include "poll/poller.h"

namespace ttr {

namespace {

constexpr double kQuietWait = 0.2;

}  // namespace

std::optional<int> run_quiet_read(const PollContext& ctx, const Register& reg) {
    AppState& state = ctx.state;
    // The parameters' reads give their value back, and look at the
    // connection first; the others exchange whatever it says.
    if (reg.parameter && !state.is_connected) return std::nullopt;
    ReadReport report(ctx.reads.feed(), reg.read_function(), reg.number);
    try {
        const device::Exchange read = state.session().read(reg, {kQuietWait}).exchange;
        // A foreign, corrupt or late reply must not become a live value.
        const ReplyCheck& check = read.check;
        if (!check.ok()) return std::nullopt;
        report.shown(check.value);
        ctx.reads.show_value(reg, check.value, qs(text_of(reg, check.value)));
        return check.value;
    } catch (...) {
        // Background reads fail without a trace; the label keeps its text.
        return std::nullopt;
    }
}

}  // namespace ttr
