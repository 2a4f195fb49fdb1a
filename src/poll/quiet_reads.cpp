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
    const int function = reg.read_function();
    ReadReport report(ctx.reads.feed(), function, reg.number);
    try {
        const Bytes frame = create_modbus_command(state.device_address, function, reg.number, 1);
        const Bytes reply = state.serial_conn.exchange_quiet(frame, kQuietWait);
        // A foreign, corrupt or late reply must not become a live value.
        const ReplyCheck check = check_reply(frame, reply);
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
