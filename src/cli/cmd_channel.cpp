// channel: the power channel switched with its check, or its state read.
#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "modbus/registers.h"

namespace ttr::cli {

namespace {

// Status and switching work on the same register. `action` has already passed the check in
// add_channel; here anything other than "status" and "on" would be written as 0.
int cmd_channel(const Context& ctx, const std::string& action) {
    const device::Register& input = channel_register();
    device::Session session(ctx.target());
    ctx.open(session);
    if (action == "status") {
        const device::Reading r = session.read(input);
        if (r.ok()) ctx.say("Силовой канал: " + device::text_of(input, r.raw()));
        const int code = exit_code(r.exchange.outcome());
        Json j = reading_json(r);
        // The key is there after a failed read too, as null, so that a script can tell an unknown
        // state from a closed channel.
        j["open"] = r.ok() ? Json(channel_is_open(r.raw())) : Json(nullptr);
        return ctx.finish(j, code, code == kExitOk ? "" : "статус канала не прочитан: " + r.exchange.check.text());
    }
    const device::WriteResult w = session.write(input, action == "on" ? 1 : 0);
    if (w.outcome == device::Outcome::Ok) ctx.say("Силовой канал: " + device::text_of(input, w.value));
    Json j = write_json(w);
    // Taken from the value kept in the result, not from the one asked for; null when there is
    // none.
    j["open"] = w.kept_value ? Json(channel_is_open(*w.kept_value)) : Json(nullptr);
    return ctx.finish(j, exit_code(w.outcome), w.reason.empty() ? "" : "переключение канала: " + w.reason);
}

}  // namespace

void add_channel(Commands& commands) {
    // The parser fills `*action`, and cmd_channel gets it as its second argument.
    const auto [channel, action] = commands.add<std::string>("channel", "силовой канал: on, off или status", cmd_channel);
    channel->add_option("ДЕЙСТВИЕ", *action, "on, off или status")
        ->type_name("on|off|status")
        ->required()
        ->check(CLI::IsMember({"on", "off", "status"}).description(""));
}

}  // namespace ttr::cli
