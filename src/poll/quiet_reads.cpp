#include "core/app_text.h"
#include "modbus/modbus.h"
#include "modbus/register_text.h"
#include "modbus/registers.h"
#include "poll/poller.h"

namespace ttr {

namespace {

constexpr double kQuietWait = 0.2;

}  // namespace

std::optional<device::Reading> run_quiet_read(const PollContext& ctx, const Register& reg,
                                              const device::PassObserver::Read& read) {
    AppState& state = ctx.state;
    // The parameters' reads give their value back, and look at the
    // connection first; the others exchange whatever it says.
    if (reg.parameter && !state.is_connected) return std::nullopt;
    ReadReport report(ctx.reads.feed(), reg.read_function(), reg.number);
    try {
        const device::Reading reading = read({kQuietWait});
        // A foreign, corrupt or late reply must not become a live value.
        const ReplyCheck& check = reading.exchange.check;
        if (!check.ok()) return reading;
        report.shown(check.value);
        ctx.reads.show_value(reg, check.value, qs(text_of(reg, check.value)));
        return reading;
    } catch (...) {
        // Background reads fail without a trace; the label keeps its text.
        return std::nullopt;
    }
}

}  // namespace ttr
